#include "core/draw/text.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/draw/raster_surface.h"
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

// Black on white shows each pixel's coverage; the same text in a colour over
// another colour must mix the two in just that proportion, in every channel.
// Every channel of each colour pair differs, in both directions, so a swapped
// channel, a text that overwrites instead of blending or a blend that mixes
// the wrong way round shows.
TEST(Text, GlyphsBlendWithTheirCoverage)
{
    constexpr int kWidth = 120, kHeight = 40;
    RasterSurface coverage(kWidth, kHeight, kWhite);
    coverage.CurrentX = 4;
    coverage.CurrentY = 4;
    coverage.Print("凡 例 荒地");

    const Rgb background{30, 200, 90};
    const Rgb text{220, 40, 160};
    RasterSurface coloured(kWidth, kHeight, background);
    coloured.ForeColor = text;
    coloured.CurrentX = 4;
    coloured.CurrentY = 4;
    coloured.Print("凡 例 荒地");

    int full = 0, partial = 0, wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb gray = coverage.Pixel(x, y);
            ASSERT_TRUE(gray.r == gray.g && gray.g == gray.b) << x << "," << y;
            const double a = (255 - gray.r) / 255.0;
            full += gray.r == 0;
            partial += gray.r > 0 && gray.r < 255;
            const Rgb pixel = coloured.Pixel(x, y);
            const auto mixed = [a](std::uint8_t over, std::uint8_t under) { return over * a + under * (1 - a); };
            const bool close = std::abs(pixel.r - mixed(text.r, background.r)) <= 1.0 &&
                               std::abs(pixel.g - mixed(text.g, background.g)) <= 1.0 &&
                               std::abs(pixel.b - mixed(text.b, background.b)) <= 1.0;
            if (!close && ++wrong <= 5)
                ADD_FAILURE() << "at " << x << "," << y << ": coverage " << a << ", got " << pixel;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(full, 40);     // solid strokes
    EXPECT_GT(partial, 40);  // anti-aliased edges
}

// Text running past the edges is cut there, and what is inside is what the
// same text draws on a larger surface.
TEST(Text, ClippedAtTheEdges)
{
    RasterSurface small(20, 10, kWhite);
    RasterSurface large(100, 40, kWhite);
    for (RasterSurface* surface : {&small, &large}) {
        surface->ForeColor = {0, 0, 255};
        surface->CurrentX = 10;
        surface->CurrentY = 2;
        surface->Print("海水域");  // runs far past the right and bottom edges of the small one
    }
    int painted = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            ASSERT_EQ(small.Pixel(x, y), large.Pixel(x, y)) << x << "," << y;
            painted += small.Pixel(x, y) != kWhite;
        }
    EXPECT_GT(painted, 0);
    EXPECT_GE(PaintedBounds(small, kWhite).left, 10);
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
