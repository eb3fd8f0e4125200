/*
 * Implements ByteSource over a POSIX file descriptor and over borrowed memory. Each keeps a
 * position for Read and Seek, and its ReadAt leaves that position alone, so both allow concurrent
 * offset reads. ReadFirstBytes rewinds a source and fills a buffer for telling formats apart.
 * ReadRoom sizes the readers' working buffer from the source's size.
 */
#include "core/read/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "core/error.h"

namespace kasumida {

namespace {

// Copying is deleted so that two objects never close one descriptor.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path) : path_(path)
    {
        // Non-blocking, so that a FIFO given by mistake cannot hang the open.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // ENOENT whose folder exists, or a bare name with no folder part, becomes FileNotFound;
        // anything else becomes Error described from errno.
        if (fd_ < 0) {
            const int error = errno;
            std::error_code ignored;
            const std::filesystem::path folder = path.parent_path();
            if (error == ENOENT && (folder.empty() || std::filesystem::is_directory(folder, ignored)))
                throw FileNotFound(path);
            throw Error(DescribeFileError(path, FileAction::Open, error));
        }
        struct stat status {};
        // A constructor that throws never runs the destructor, so each failure after the open
        // closes the descriptor itself.
        if (::fstat(fd_, &status) != 0) {
            const int error = errno;
            ::close(fd_);
            throw Error(DescribeFileError(path, FileAction::Open, error));
        }
        // The size is taken once here, so later changes to the file are not seen by Size.
        size_ = static_cast<std::uint64_t>(status.st_size);
        if (!S_ISREG(status.st_mode)) {
            ::close(fd_);
            throw Error(DescribeFileError(path, FileAction::Open,
                                          S_ISDIR(status.st_mode) ? "フォルダはデータファイルとして読めません。"
                                                                  : "通常のファイルではありません。"));
        }
    }
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::size_t Read(std::span<char> buffer) override
    {
        for (;;) {
            // EINTR retries the read, 0 means end of file, and other errors throw.
            const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
            if (count >= 0)
                return static_cast<std::size_t>(count);
            if (errno != EINTR)
                throw Error(DescribeFileError(path_, FileAction::Read, errno));
        }
    }

    void Seek(std::uint64_t offset) override
    {
        // Offsets above off_t's maximum would turn negative in the cast, so they fail with EINVAL.
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            throw Error(DescribeFileError(path_, FileAction::Read, EINVAL));
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
            throw Error(DescribeFileError(path_, FileAction::Read, errno));
    }

    std::optional<std::uint64_t> Size() const override { return size_; }

    std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer) override
    {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            throw Error(DescribeFileError(path_, FileAction::Read, EINVAL));
        for (;;) {
            // pread leaves the descriptor's offset alone, which is why concurrent calls are
            // reported as allowed.
            const ssize_t count = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
            if (count >= 0)
                return static_cast<std::size_t>(count);
            if (errno != EINTR)
                throw Error(DescribeFileError(path_, FileAction::Read, errno));
        }
    }
    bool ReadsAtOffsetsConcurrently() const override { return true; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

class BytesInMemory final : public ByteSource {
public:
    explicit BytesInMemory(std::span<const char> bytes) : bytes_(bytes) {}

    std::size_t Read(std::span<char> buffer) override
    {
        // Seek clamps position_ to bytes_.size(), so the subtraction cannot wrap; at the end count
        // is 0.
        const std::size_t count = std::min(buffer.size(), bytes_.size() - position_);
        if (count > 0)
            std::memcpy(buffer.data(), bytes_.data() + position_, count);
        position_ += count;
        return count;
    }

    // Past the end is allowed, as for a file: reading there gives nothing.
    void Seek(std::uint64_t offset) override
    {
        position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
    }

    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

    std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer) override
    {
        // Checked first so that the cast and the subtraction below stay in range.
        if (offset >= bytes_.size())
            return 0;
        const std::size_t count = std::min(buffer.size(), bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer.data(), bytes_.data() + offset, count);
        return count;
    }
    bool ReadsAtOffsetsConcurrently() const override { return true; }

private:
    std::span<const char> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::vector<char> ReadFirstBytes(ByteSource& source, std::size_t limit)
{
    // An unknown size allocates the whole limit, trimmed after reading; for example, limit 64 with
    // size 10 gives a 10-byte buffer.
    std::vector<char> head(static_cast<std::size_t>(std::min<std::uint64_t>(limit, source.Size().value_or(limit))));
    source.Seek(0);
    std::size_t size = 0;
    // Read may return short counts, so this loops until the buffer is full or a read returns 0.
    while (size < head.size()) {
        const std::size_t count = source.Read(std::span(head).subspan(size));
        if (count == 0)
            break;
        size += count;
    }
    head.resize(size);
    return head;
}

ReadRoom::ReadRoom(const ByteSource& source, std::size_t minimum)
{
    constexpr std::uint64_t kLargest = kLargestRead;
    // One more than the whole input, so that the read that finds the end
    // needs no second buffer.
    const std::uint64_t wanted = source.Size() ? *source.Size() + 1 : kLargest;
    // For example, a 100-byte input wants 101 bytes and fits the 4096-byte array, while a 1 MiB
    // input or an unknown size gets kLargestRead on the heap; minimum can raise either, and the
    // size is never 0.
    const auto size = static_cast<std::size_t>(std::max<std::uint64_t>(std::min(wanted, kLargest), std::max<std::size_t>(minimum, 1)));
    if (size <= small_.size()) {
        bytes_ = std::span(small_).first(size);
    } else {
        large_ = std::make_unique_for_overwrite<char[]>(size);
        bytes_ = {large_.get(), size};
    }
}

std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path)
{
    return std::make_unique<FileSource>(path);
}

std::unique_ptr<ByteSource> MemorySource(std::span<const char> bytes)
{
    return std::make_unique<BytesInMemory>(bytes);
}

}  // namespace kasumida
