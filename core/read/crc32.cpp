/*
 * Computes a table-driven CRC-32, one byte per step, with the 256-entry table built at compile
 * time. Passing one call's result as previous into the next call over the following bytes gives
 * the same value as one call over all of them.
 */
#include "core/read/crc32.h"

#include <array>

namespace kasumida {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(std::span<const char> bytes, std::uint32_t previous)
{
    std::uint32_t c = ~previous;
    for (const char byte : bytes)
        c = kTable[(c ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace kasumida
