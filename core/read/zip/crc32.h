#pragma once

#include <cstdint>
#include <span>

namespace kasumida {

// The CRC-32 of zip archives (reflected polynomial 0xEDB88320). Pass the
// previous result to continue over bytes that come in pieces.
std::uint32_t Crc32(std::span<const char> bytes, std::uint32_t previous = 0);

}  // namespace kasumida
