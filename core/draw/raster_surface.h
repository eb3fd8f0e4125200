#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/model/land_use_colors.h"

namespace kasumida {

// An off-screen RGB picture that the map and the legend are drawn on and that
// is written whole to a BMP file. Origin top-left, y grows downwards.
class RasterSurface {
public:
    RasterSurface(int width, int height, Rgb background);

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Paints everything in the background colour and moves the text position
    // to (0, 0).
    void Clear();

    // A plain store; positions outside the surface are ignored.
    void SetPixel(int x, int y, Rgb color) noexcept
    {
        if (static_cast<unsigned>(x) < static_cast<unsigned>(width_) &&
            static_cast<unsigned>(y) < static_cast<unsigned>(height_))
            pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = color;
    }

    // Boxes take opposite corners (x, y) and (x + dx, y + dy), both included,
    // and are clipped to the surface. The outline is one pixel wide and drawn
    // in ForeColor.
    void FillBox(int x, int y, int dx, int dy, Rgb color);
    void OutlineBox(int x, int y, int dx, int dy);

    // Draws UTF-8 text in ForeColor with the top-left of its first character
    // cell at (CurrentX, CurrentY); only the glyphs are painted. Throws Error
    // when no Japanese-capable font can be loaded.
    void Print(std::string_view text);

    // Writes the surface as a 24-bit BMP, replacing the file in one step.
    // Throws Error with a description; the surface is unchanged either way.
    void SaveBitmap(const std::filesystem::path& path) const;

    Rgb Pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }

    // One row of pixels, for painters that have already clipped to the surface.
    std::span<Rgb> Row(int y)
    {
        return std::span(pixels_).subspan(static_cast<std::size_t>(y) * static_cast<std::size_t>(width_),
                                          static_cast<std::size_t>(width_));
    }
    std::span<const Rgb> Pixels() const { return pixels_; }

    Rgb BackColor;
    Rgb ForeColor = kBlack;
    int CurrentX = 0;
    int CurrentY = 0;

private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

}  // namespace kasumida
