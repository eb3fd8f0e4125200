#include "gdal/vsi_byte_source.h"

#include <cpl_error.h>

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
    // The archive layers (/vsizip/, /vsigzip/) report damaged data through
    // GDAL's error handler and still hand back bytes: inflated garbage
    // before a CRC error, or a short count where the compressed stream ends
    // early. Any failure raised during the read fails it, with GDAL's own
    // message, which the handler has already shown the user.
    const GUInt32 errorsBefore = CPLGetErrorCounter();
    const std::uint64_t start = position_;
    const std::size_t count = VSIFReadL(buffer.data(), 1, buffer.size(), file_.get());
    position_ += count;
    if (CPLGetErrorCounter() != errorsBefore && CPLGetLastErrorType() >= CE_Failure)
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
    if (VSIFSeekL(file_.get(), offset, SEEK_SET) != 0)
        throw Error(name_ + ": cannot seek to byte " + std::to_string(offset));
    position_ = offset;
}

}  // namespace kasumida::gdal
