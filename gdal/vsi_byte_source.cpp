#include "gdal/vsi_byte_source.h"

#include "core/error.h"

namespace kasumida::gdal {

VsiByteSource::VsiByteSource(VSILFILE* file, std::string name) : file_(file), name_(std::move(name))
{
    if (VSIFSeekL(file_.get(), 0, SEEK_END) != 0)
        throw Error(name_ + ": cannot find the end of the file");
    size_ = VSIFTellL(file_.get());
    Seek(0);
}

std::size_t VsiByteSource::Read(std::span<char> buffer)
{
    const std::size_t count = VSIFReadL(buffer.data(), 1, buffer.size(), file_.get());
    position_ += count;
    // A short read before the end is a failure (a damaged archive member, a
    // lost connection), not a quiet end. Archive members do not all tell the
    // end by VSIFEofL, so the size known at the start decides.
    if (count < buffer.size() && position_ < size_)
        throw Error(name_ + ": read error at byte " + std::to_string(position_));
    return count;
}

void VsiByteSource::Seek(std::uint64_t offset)
{
    if (VSIFSeekL(file_.get(), offset, SEEK_SET) != 0)
        throw Error(name_ + ": cannot seek to byte " + std::to_string(offset));
    position_ = offset;
}

std::size_t VsiByteSource::ReadAt(std::uint64_t offset, std::span<char> buffer)
{
    const std::lock_guard lock(mutex_);
    Seek(offset);
    return Read(buffer);
}

}  // namespace kasumida::gdal
