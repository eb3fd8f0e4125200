#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/job.h"
#include "core/read/byte_source.h"

namespace kasumida {

// Reads through another source and reports, after every read, how many bytes
// have been read so far. When a report answers Stop, every later read returns
// 0: the readers see the end of the data and return soon, and the caller,
// seeing Stopped(), throws their result away.
class ProgressSource final : public ByteSource {
public:
    using Report = std::function<JobControl(std::uint64_t bytesRead)>;

    ProgressSource(ByteSource& inner, Report report) : inner_(inner), report_(std::move(report)) {}

    std::size_t Read(std::span<char> buffer) override;
    void Seek(std::uint64_t offset) override { inner_.Seek(offset); }
    std::optional<std::uint64_t> Size() const override { return inner_.Size(); }

    bool Stopped() const { return stopped_; }
    std::uint64_t BytesRead() const { return bytesRead_; }

private:
    ByteSource& inner_;
    Report report_;
    std::uint64_t bytesRead_ = 0;
    bool stopped_ = false;
};

}  // namespace kasumida
