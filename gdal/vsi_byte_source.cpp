#include "gdal/vsi_byte_source.h"

#include "core/error.h"

namespace kasumida::gdal {

VsiByteSource::VsiByteSource(VSILFILE* file, std::string name) : file_(file), name_(std::move(name))
{
    Seek(0);
}

VsiByteSource::~VsiByteSource()
{
    VSIFCloseL(file_);
}

std::size_t VsiByteSource::Read(std::span<char> buffer)
{
    const std::size_t count = VSIFReadL(buffer.data(), 1, buffer.size(), file_);
    // A short read that is not the end of the file is a failure (a damaged
    // archive member, a lost connection), not a quiet end.
    if (count < buffer.size() && !VSIFEofL(file_))
        throw Error(name_ + ": read error");
    return count;
}

void VsiByteSource::Seek(std::uint64_t offset)
{
    if (VSIFSeekL(file_, offset, SEEK_SET) != 0)
        throw Error(name_ + ": cannot seek to byte " + std::to_string(offset));
}

}  // namespace kasumida::gdal
