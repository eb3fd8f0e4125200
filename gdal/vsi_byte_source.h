#pragma once

#include <cpl_vsi.h>

#include <memory>
#include <mutex>
#include <string>

#include "core/read/byte_source.h"

namespace kasumida::gdal {

// A file read through GDAL's virtual file layer, so that the readers work on
// plain files, /vsizip/ archives and every other path GDAL opens.
class VsiByteSource final : public ByteSource {
public:
    // Takes ownership of `file` and starts at its beginning; `name` is only
    // for messages.
    VsiByteSource(VSILFILE* file, std::string name);

    std::size_t Read(std::span<char> buffer) override;
    void Seek(std::uint64_t offset) override;
    // One handle serves both threads of a scan, one read at a time.
    std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer) override;
    bool ReadsAtOffsetsConcurrently() const override { return true; }

private:
    struct Close {
        void operator()(VSILFILE* file) const { VSIFCloseL(file); }
    };
    std::unique_ptr<VSILFILE, Close> file_;
    std::string name_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::mutex mutex_;
};

}  // namespace kasumida::gdal
