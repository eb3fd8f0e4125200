#pragma once

#include <cpl_vsi.h>

#include <string>

#include "core/byte_source.h"

namespace kasumida::gdal {

// A file read through GDAL's virtual file layer, so that the readers work on
// plain files, /vsizip/ archives and every other path GDAL opens.
class VsiByteSource final : public ByteSource {
public:
    // Takes ownership of `file` and starts at its beginning; `name` is only
    // for messages.
    VsiByteSource(VSILFILE* file, std::string name);
    ~VsiByteSource() override;
    VsiByteSource(const VsiByteSource&) = delete;
    VsiByteSource& operator=(const VsiByteSource&) = delete;

    std::size_t Read(std::span<char> buffer) override;
    void Seek(std::uint64_t offset) override;

private:
    VSILFILE* file_;
    std::string name_;
};

}  // namespace kasumida::gdal
