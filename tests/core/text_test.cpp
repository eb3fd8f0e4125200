#include "core/text.h"

#include <gtest/gtest.h>

#include "core/raster_surface.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

struct Bounds {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Bounds PaintedBounds(const RasterSurface& surface, Rgb background)
{
    Bounds b;
    for (int y = 0; y < surface.Height(); ++y)
        for (int x = 0; x < surface.Width(); ++x)
            if (surface.Pixel(x, y) != background) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

TEST(Text, JapaneseTextLandsInItsCharacterCells)
{
    RasterSurface surface(200, 60, kWhite);
    surface.CurrentX = 30;
    surface.CurrentY = 20;
    surface.Print("霞田");
    const Bounds b = PaintedBounds(surface, kWhite);
    // Two full-width characters of an 18-pixel font: about 36 pixels wide,
    // within the 18-to-20-pixel cell that starts at the current position.
    EXPECT_GE(b.left, 30);
    EXPECT_LE(b.left, 33);
    EXPECT_GE(b.right, 30 + 30);
    EXPECT_LE(b.right, 30 + 36);
    EXPECT_GE(b.top, 20);
    EXPECT_LE(b.bottom, 20 + 20);
    EXPECT_GE(b.bottom - b.top, 12);
}

TEST(Text, GlyphsBlendOverWhatIsThere)
{
    // Print black over a red background: untouched pixels stay red, glyph
    // edges are shades between red and black, and green and blue stay 0.
    RasterSurface surface(120, 40, {255, 0, 0});
    surface.CurrentX = 4;
    surface.CurrentY = 4;
    surface.Print("凡 例");
    int full = 0;
    int partial = 0;
    for (const Rgb pixel : surface.Pixels()) {
        EXPECT_EQ(pixel.g, 0);
        EXPECT_EQ(pixel.b, 0);
        full += pixel.r == 0;
        partial += pixel.r > 0 && pixel.r < 255;
    }
    EXPECT_GT(full, 20);
    EXPECT_GT(partial, 20);  // anti-aliased
}

TEST(Text, ForeColorAndClipping)
{
    RasterSurface surface(20, 10, kWhite);
    surface.ForeColor = {0, 0, 255};
    surface.CurrentX = 10;
    surface.CurrentY = 2;
    surface.Print("海水域");  // runs far past the right and bottom edges
    bool blue = false;
    for (const Rgb pixel : surface.Pixels()) {
        EXPECT_EQ(pixel.b, 255);
        blue = blue || pixel == Rgb{0, 0, 255};
    }
    EXPECT_TRUE(blue);
    EXPECT_GE(PaintedBounds(surface, kWhite).left, 10);
}

TEST(Text, InvalidUtf8DrawsWithoutHarm)
{
    RasterSurface surface(100, 30, kWhite);
    surface.Print(std::string_view("\xFF\xC3(\xE3\x81", 5));
    surface.Print(std::string_view("a\0b", 3));
    EXPECT_GT(PaintedBounds(surface, kWhite).right, 0);
}

}  // namespace
}  // namespace kasumida
