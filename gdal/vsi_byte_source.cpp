#include "gdal/vsi_byte_source.h"

#include <cpl_error.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/error.h"

namespace kasumida::gdal {

namespace {

// The archive layers (/vsizip/, /vsigzip/) report damaged data through
// GDAL's error handler and still hand back bytes: inflated garbage before a
// CRC error, or a short count where the compressed stream ends early. A
// failure raised during an operation fails it, with GDAL's own message,
// which the handler has already shown the user.
class FailureWatch {
public:
    FailureWatch() : errors_(CPLGetErrorCounter()) {}

    bool Failed() const { return CPLGetErrorCounter() != errors_ && CPLGetLastErrorType() >= CE_Failure; }

private:
    GUInt32 errors_;
};

}  // namespace

VsiByteSource::VsiByteSource(VSILFILE* file, std::string name) : file_(file), name_(std::move(name))
{
    // A compressed file finds its end by inflating all of it.
    const FailureWatch watch;
    const bool sought = VSIFSeekL(file_.get(), 0, SEEK_END) == 0;
    if (watch.Failed())
        throw Error(name_ + ": cannot find the end of the file: " + CPLGetLastErrorMsg());
    if (!sought)
        throw Error(name_ + ": cannot find the end of the file");
    size_ = VSIFTellL(file_.get());
    Seek(0);
    if (!name_.starts_with("/vsi"))
        if (void* native = VSIFGetNativeFileDescriptorL(file_.get()))
            descriptor_ = static_cast<int>(reinterpret_cast<std::uintptr_t>(native));
}

std::size_t VsiByteSource::Read(std::span<char> buffer)
{
    // A plain file's reads go straight to the kernel: GDAL's handle would
    // pass them through a stdio buffer, and a read of a length that is no
    // multiple of its block, as a reader's next read after a partial line
    // is, through that buffer's copy.
    if (descriptor_ >= 0) {
        const std::size_t count = ReadAt(position_, buffer);
        position_ += count;
        return count;
    }
    const FailureWatch watch;
    const std::uint64_t start = position_;
    const std::size_t count = VSIFReadL(buffer.data(), 1, buffer.size(), file_.get());
    position_ += count;
    if (watch.Failed())
        throw Error(name_ + ": read error from byte " + std::to_string(start) + ": " + CPLGetLastErrorMsg());
    // A short read before the end is a failure (a lost connection, a file
    // cut short after opening), not a quiet end. Archive members do not all
    // tell the end by VSIFEofL, so the size known at the start decides.
    if (count < buffer.size() && position_ < size_)
        throw Error(name_ + ": read error at byte " + std::to_string(position_));
    return count;
}

void VsiByteSource::Seek(std::uint64_t offset)
{
    if (descriptor_ >= 0) {
        position_ = offset;
        return;
    }
    if (VSIFSeekL(file_.get(), offset, SEEK_SET) != 0)
        throw Error(name_ + ": cannot seek to byte " + std::to_string(offset));
    position_ = offset;
}

std::size_t VsiByteSource::ReadAt(std::uint64_t offset, std::span<char> buffer)
{
    if (descriptor_ >= 0) {
        std::size_t held = 0;
        while (held < buffer.size()) {
            const ssize_t count = ::pread(descriptor_, buffer.data() + held, buffer.size() - held,
                                          static_cast<off_t>(offset + held));
            if (count < 0 && errno == EINTR)
                continue;
            // As Read: an end before the size known at the start is a failure.
            if (count < 0 || (count == 0 && offset + held < size_))
                throw Error(name_ + ": read error at byte " + std::to_string(offset + held));
            if (count == 0)
                break;
            held += static_cast<std::size_t>(count);
        }
        return held;
    }
    const std::lock_guard lock(mutex_);
    Seek(offset);
    return Read(buffer);
}

}  // namespace kasumida::gdal
