/*
 * Builds a complete 24-bit BMP file in one byte buffer. BmpImage's constructor zeroes the whole
 * file and writes both headers, then SetPixels writes pixels straight into the pixel area. Rows
 * are stored bottom-up, so SetPixels turns a top-first row number into a file position. EncodeBmp
 * builds an image, copies a full top-first pixel array into it row by row, and moves the finished
 * buffer out.
 */
#include "core/draw/bmp.h"

#include <cassert>

namespace kasumida {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::int32_t kPixelsPerMeter = 3780;  // 96 dpi

// BMP header fields are little-endian, so the low byte goes first; out is left just past the
// written bytes.
void Put16(std::uint8_t*& out, std::uint16_t value)
{
    *out++ = static_cast<std::uint8_t>(value);
    *out++ = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t*& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        *out++ = static_cast<std::uint8_t>(value >> shift);
}

}  // namespace

BmpImage::BmpImage(int width, int height) : width_(width), height_(height)
{
    assert(width > 0 && height > 0);
    // Every row is padded to a multiple of four bytes.
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    // Three bytes per pixel, rounded up to a multiple of four: width 5 gives 15 bytes, and (15 +
    // 3) & ~3 = 16.
    const std::uint32_t rowSize = (w * 3 + 3) & ~3u;
    const std::uint32_t imageSize = rowSize * h;
    const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize;
    rowSize_ = rowSize;

    // The zero fill makes every pixel black and every row's padding zero until SetPixels writes
    // over it.
    bytes_.assign(offset + static_cast<std::size_t>(imageSize), 0);
    std::uint8_t* out = bytes_.data();

    Put16(out, 0x4D42);           // Signature "BM"
    Put32(out, offset + imageSize);  // FileSize
    Put32(out, 0);                // Reserved
    Put32(out, offset);           // DataOffset

    Put32(out, kInfoHeaderSize);  // HeaderSize
    Put32(out, w);                // Width
    Put32(out, h);                // Height: positive, so rows run bottom-up
    Put16(out, 1);                // Planes
    Put16(out, 24);               // BitsPerPixel
    Put32(out, 0);                // Compression: BI_RGB
    Put32(out, imageSize);        // ImageSize
    Put32(out, kPixelsPerMeter);  // XPixelsPerMeter
    Put32(out, kPixelsPerMeter);  // YPixelsPerMeter
    Put32(out, 0);                // ColorsUsed
    Put32(out, 0);                // ColorsImportant
}

void BmpImage::SetPixels(int x, int y, std::span<const Rgb> pixels)
{
    // With height 4, top row y = 0 lands in stored row 3, the last row of the file.
    assert(x >= 0 && y >= 0 && y < height_ && x + static_cast<int>(pixels.size()) <= width_);
    // Bottom row first, each pixel as blue, green, red; padding stays zero.
    std::uint8_t* line = bytes_.data() + kFileHeaderSize + kInfoHeaderSize +
                         static_cast<std::size_t>(height_ - 1 - y) * rowSize_ + static_cast<std::size_t>(x) * 3;
    for (const Rgb& pixel : pixels) {
        *line++ = pixel.b;
        *line++ = pixel.g;
        *line++ = pixel.r;
    }
}

std::vector<std::uint8_t> EncodeBmp(int width, int height, std::span<const Rgb> pixels)
{
    assert(pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    BmpImage image(width, height);
    for (int y = 0; y < height; ++y)
        image.SetPixels(0, y, pixels.subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                                             static_cast<std::size_t>(width)));
    // The image is a temporary here, so its buffer is moved out.
    return std::move(image).TakeBytes();
}

}  // namespace kasumida
