#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "core/read/byte_source.h"

namespace kasumida::testing {

// Memory handed out one to seven bytes at a time, so that every piece the
// readers take runs across reads; optionally without telling its size, as a
// pipe would not.
class TrickleSource final : public ByteSource {
public:
    explicit TrickleSource(std::string_view bytes, bool knowsSize = true) : bytes_(bytes), knowsSize_(knowsSize) {}
    std::size_t Read(std::span<char> buffer) override
    {
        const std::size_t count = std::min({buffer.size(), std::size_t{1} + reads_++ % 7, bytes_.size() - position_});
        std::memcpy(buffer.data(), bytes_.data() + position_, count);
        position_ += count;
        read_ += count;
        return count;
    }
    void Seek(std::uint64_t offset) override { position_ = std::min<std::size_t>(offset, bytes_.size()); }
    std::optional<std::uint64_t> Size() const override
    {
        return knowsSize_ ? std::optional<std::uint64_t>(bytes_.size()) : std::nullopt;
    }

    // Every byte handed out so far, counting those read again.
    std::uint64_t BytesRead() const { return read_; }

private:
    std::string_view bytes_;
    bool knowsSize_;
    std::size_t position_ = 0;
    std::size_t reads_ = 0;
    std::uint64_t read_ = 0;
};

}  // namespace kasumida::testing
