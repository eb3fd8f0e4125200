/*
 * Low-level helpers for saving: a descriptor owner, positioned writes that retry until every byte
 * lands, a copy between descriptors that keeps holes, a streaming 64-bit checksum, random tags and
 * shortened names. CopyData and ContentHash both read through ReadRange in pieces of at most 1
 * MiB, so a file that shrinks while being read gives EIO, not a short result. BytesHash and
 * ContentHash share Checksum, so the same bytes hash alike whether held in memory or read from a
 * file.
 */
#include "core/save/save_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace kasumida::save {

// Closes any descriptor held before, then owns fd.
void Descriptor::Reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int Descriptor::Close()
{
    // The object lets go of the descriptor even when close fails; the failure comes back as the
    // error number.
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0 ? 0 : errno;
}

int WriteAt(int fd, std::span<const std::uint8_t> bytes, off_t offset)
{
    while (!bytes.empty()) {
        // pwrite may write fewer bytes than asked, so the span and offset advance by what was
        // written; a zero would loop forever, hence EIO.
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += written;
    }
    return 0;
}

namespace {

constexpr std::size_t kChunk = 1 << 20;

// Calls use(offset, piece) for the bytes of [start, end) of fd in order; 0 or
// the error number.
template <typename Use>
int ReadRange(int fd, off_t start, off_t end, std::vector<std::uint8_t>& buffer, Use use)
{
    for (off_t offset = start; offset < end;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<off_t>(end - offset, off_t(buffer.size())));
        const ssize_t got = ::pread(fd, buffer.data(), wanted, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return EIO;  // the file shrank under us; its bytes are not all there
        if (const int error = use(offset, std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(got))))
            return error;
        offset += got;
    }
    return 0;
}

}  // namespace

int CopyData(int from, int to, off_t size)
{
    // Truncating to 0 and then to size leaves a file of holes, so only the data ranges need
    // writing. For example, a 3 MiB source with data only in its first MiB copies [0, 1 MiB),
    // after which SEEK_DATA gives ENXIO and the rest stays a hole.
    if (::ftruncate(to, 0) != 0 || ::ftruncate(to, size) != 0)
        return errno;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<off_t>(size, kChunk)));
    const auto write = [to](off_t offset, std::span<const std::uint8_t> piece) { return WriteAt(to, piece, offset); };
    for (off_t offset = 0; offset < size;) {
        off_t data = ::lseek(from, offset, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            return 0;  // only a hole up to the end
        off_t hole = data < 0 ? size : ::lseek(from, data, SEEK_HOLE);
        if (data < 0 || hole < 0) {
            if (errno != EINVAL && errno != EOPNOTSUPP)
                return errno;
            // A file system that cannot tell holes: all of it is data.
            data = offset;
            hole = size;
        }
        // The source may have grown past size; data at or beyond size is outside what is copied.
        hole = std::min(hole, size);
        if (data >= size)
            return 0;
        if (const int error = ReadRange(from, data, hole, buffer, write))
            return error;
        offset = hole;
    }
    return 0;
}

namespace {

std::uint64_t MixWord(std::uint64_t state, std::uint64_t word)
{
    state = (state ^ word) * 0xFF51AFD7ED558CCDull;
    return state ^ (state >> 32);
}

}  // namespace

void Checksum::Add(std::span<const std::uint8_t> bytes)
{
    length_ += bytes.size();
    // The partial word from an earlier call is finished first, so Add of 3 bytes then 5 bytes
    // mixes the same word as Add of 8 bytes.
    while (pendingSize_ > 0 && pendingSize_ < 8 && !bytes.empty()) {
        pending_[pendingSize_++] = bytes.front();
        bytes = bytes.subspan(1);
    }
    if (pendingSize_ == 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, pending_, 8);
        state_ = MixWord(state_, word);
        pendingSize_ = 0;
    }
    for (; bytes.size() >= 8; bytes = bytes.subspan(8)) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data(), 8);
        state_ = MixWord(state_, word);
    }
    for (const std::uint8_t byte : bytes)
        pending_[pendingSize_++] = byte;
}

std::uint64_t Checksum::Value() const
{
    std::uint64_t word = 0;
    // The tail is zero-padded, and mixing in the length keeps {1} and {1, 0} apart.
    std::memcpy(&word, pending_, pendingSize_);
    return MixWord(MixWord(state_, word), length_);
}

std::uint64_t BytesHash(std::span<const std::uint8_t> bytes)
{
    Checksum sum;
    sum.Add(bytes);
    return sum.Value();
}

bool ContentHash(int fd, off_t size, std::uint64_t& hash)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<off_t>(size, kChunk)));
    Checksum sum;
    const bool read = ReadRange(fd, 0, size, buffer, [&sum](off_t, std::span<const std::uint8_t> piece) {
                          sum.Add(piece);
                          return 0;
                      }) == 0;
    // The hash is set even when reading fails; only true means it covers all size bytes.
    hash = sum.Value();
    return read;
}

std::string RandomTag()
{
    // The generator is shared by every caller and seeded once, so each draw is locked; the result
    // is 16 lowercase hex digits.
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::uint64_t value = 0;
    {
        const std::lock_guard lock(mutex);
        value = random();
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string ShortName(const std::string& name)
{
    if (name.size() <= 200)
        return name;
    std::size_t end = 200;
    // Steps back over UTF-8 continuation bytes so no character is split: if byte 199 starts a
    // 3-byte character, end becomes 199.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end);
}

}  // namespace kasumida::save
