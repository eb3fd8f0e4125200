#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/model/land_use_colors.h"

namespace kasumida {

// Encodes width x height pixels (top row first) as a complete 24-bit
// uncompressed Windows BMP file at 96 dpi.
std::vector<std::uint8_t> EncodeBmp(int width, int height, std::span<const Rgb> pixels);

}  // namespace kasumida
