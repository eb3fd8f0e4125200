#pragma once

#include <cpl_vsi.h>

#include <memory>
#include <optional>
#include <string>
#include <mutex>

#include "core/read/byte_source.h"

namespace kasumida::gdal {

// A file read through GDAL's virtual file layer, so that the readers work on
// plain files, /vsizip/ archives and every other path GDAL opens.
class VsiByteSource final : public ByteSource {
public:
    // Takes ownership of `file` and starts at its beginning; `name` is only
    // for messages.
    VsiByteSource(VSILFILE* file, std::string name);

    // A plain file is read at offsets through its descriptor, so that two
    // threads of a scan copy their bytes at the same time; should GDAL not
    // give the descriptor, one handle serves both, one read at a time. An
    // archive member is inflated from its start (or a checkpoint) to go
    // back: two threads taking turns at two places would inflate it over
    // and over.
    std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer) override;
    bool ReadsAtOffsetsConcurrently() const override { return !name_.starts_with("/vsi"); }

    std::size_t Read(std::span<char> buffer) override;
    void Seek(std::uint64_t offset) override;
    std::optional<std::uint64_t> Size() const override { return size_; }

private:
    struct Close {
        void operator()(VSILFILE* file) const { VSIFCloseL(file); }
    };
    std::unique_ptr<VSILFILE, Close> file_;
    std::string name_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::mutex mutex_;
    int descriptor_ = -1;  // of a plain file, when GDAL gives it
};

}  // namespace kasumida::gdal
