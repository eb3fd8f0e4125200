#include "core/read/zip/crc32.h"

#include <array>

namespace kasumida {

namespace {

// Table k gives the CRC of a byte followed by k zero bytes, so that eight
// bytes are folded in with eight independent look-ups instead of a chain of
// eight: a land-use text of tens of megabytes is checked several times faster.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeTables()
{
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t n = 0; n < 256; ++n)
            tables[k][n] = tables[0][tables[k - 1][n] & 0xFF] ^ (tables[k - 1][n] >> 8);
    return tables;
}

constexpr auto kTables = MakeTables();

std::uint32_t Byte(const char* p, std::size_t i) { return static_cast<unsigned char>(p[i]); }

}  // namespace

std::uint32_t Crc32(std::span<const char> bytes, std::uint32_t previous)
{
    std::uint32_t c = ~previous;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; p += 8, left -= 8) {
        const std::uint32_t low = c ^ (Byte(p, 0) | Byte(p, 1) << 8 | Byte(p, 2) << 16 | Byte(p, 3) << 24);
        c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^
            kTables[3][Byte(p, 4)] ^ kTables[2][Byte(p, 5)] ^ kTables[1][Byte(p, 6)] ^ kTables[0][Byte(p, 7)];
    }
    for (; left > 0; ++p, --left)
        c = kTables[0][(c ^ Byte(p, 0)) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace kasumida
