/*
 * Holds a row-major vector of packed RGB pixels, width times height, filled with the background at
 * construction. It offers clipped box drawing, text drawn through DrawText at the current
 * position, and a save of the whole surface as BMP through WriteFileReplacing.
 */
#include "core/draw/raster_surface.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/draw/bmp.h"
#include "core/save/file_output.h"
#include "core/draw/text.h"

namespace kasumida {

// Clear's memset treats the vector as one run of bytes, which holds only if each pixel is exactly
// three bytes with no padding.
static_assert(sizeof(Rgb) == 3, "pixels are stored as packed RGB triples");

RasterSurface::RasterSurface(int width, int height, Rgb background)
    : BackColor(background),
      width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), background)
{
    assert(width > 0 && height > 0);
}

void RasterSurface::Clear()
{
    // When all three channels are equal, every byte of the buffer has that value, so one memset
    // fills it; white {255,255,255} sets every byte to 255.
    if (BackColor.r == BackColor.g && BackColor.g == BackColor.b)
        std::memset(static_cast<void*>(pixels_.data()), BackColor.r, pixels_.size() * sizeof(Rgb));  // black and white, the usual case
    else
        std::fill(pixels_.begin(), pixels_.end(), BackColor);
    CurrentX = 0;
    CurrentY = 0;
}

void RasterSurface::FillBox(int x, int y, int dx, int dy, Rgb color)
{
    // Corners may come in either order: x = 5 with dx = -3 gives columns 2 to 5, four in all. The
    // range is then clipped, and a range clipped to nothing skips the loops.
    const int left = std::max(std::min(x, x + dx), 0);
    const int right = std::min(std::max(x, x + dx), width_ - 1);
    const int top = std::max(std::min(y, y + dy), 0);
    const int bottom = std::min(std::max(y, y + dy), height_ - 1);
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            SetPixel(column, row, color);
}

void RasterSurface::OutlineBox(int x, int y, int dx, int dy)
{
    const int left = std::min(x, x + dx);
    const int right = std::max(x, x + dx);
    const int top = std::min(y, y + dy);
    const int bottom = std::max(y, y + dy);
    // Only the loop ranges are clipped; an edge lying off the surface is dropped by SetPixel's
    // bounds check.
    for (int column = std::max(left, 0); column <= std::min(right, width_ - 1); ++column) {
        SetPixel(column, top, ForeColor);
        SetPixel(column, bottom, ForeColor);
    }
    for (int row = std::max(top, 0); row <= std::min(bottom, height_ - 1); ++row) {
        SetPixel(left, row, ForeColor);
        SetPixel(right, row, ForeColor);
    }
}

void RasterSurface::Print(std::string_view text)
{
    // The text position is not advanced after printing.
    DrawText(*this, CurrentX, CurrentY, text, ForeColor);
}

void RasterSurface::SaveBitmap(const std::filesystem::path& path) const
{
    WriteFileReplacing(path, EncodeBmp(width_, height_, pixels_));
}

}  // namespace kasumida
