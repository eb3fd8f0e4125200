#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/model/land_use_colors.h"

namespace kasumida {

// Encodes width x height pixels (top row first) as a complete 24-bit
// uncompressed Windows BMP file at 96 dpi.
std::vector<std::uint8_t> EncodeBmp(int width, int height, std::span<const Rgb> pixels);

// The same file filled in piece by piece: a picture too large to hold twice
// (a mosaic of many meshes) is held once, as the bytes of its file. Starts
// black.
class BmpImage {
public:
    BmpImage(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Sets pixels.size() pixels of row y (0 the top) from column x on.
    void SetPixels(int x, int y, std::span<const Rgb> pixels);
    // The complete file.
    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::vector<std::uint8_t> TakeBytes() && { return std::move(bytes_); }

private:
    int width_;
    int height_;
    std::size_t rowSize_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace kasumida
