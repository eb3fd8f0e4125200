#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>

#include "core/byte_source.h"

namespace kasumida::fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// Bytes in memory handed out in reads of sizes chosen by the bytes
// themselves, from one byte to a few hundred, so that lines, CR LF pairs and
// double-byte characters run across reads wherever the input puts them.
class SplitSource final : public ByteSource {
public:
    explicit SplitSource(std::string_view bytes) : bytes_(bytes), state_(std::hash<std::string_view>{}(bytes) | 1) {}

    std::size_t Read(std::span<char> buffer) override
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        const std::size_t want = state_ % 4 == 0 ? 1 + state_ % 3 : 1 + state_ % 300;
        const std::size_t count = std::min({buffer.size(), want, bytes_.size() - position_});
        if (count > 0)
            std::memcpy(buffer.data(), bytes_.data() + position_, count);
        position_ += count;
        return count;
    }

    void Seek(std::uint64_t offset) override { position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size())); }
    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
    std::uint64_t state_;
};

}  // namespace kasumida::fuzz
