/*
 * Checks the raster surface's pixel, box and clear operations and the BMP encoder that saves the
 * surface. Painted pixels are counted against the surface's own BackColor, so each test compares
 * against whatever colour it constructed the surface with. The BMP tests check the encoder in two
 * ways. Some write a file through SaveBitmap and read it back with an image decoder. One calls
 * EncodeBmp directly and inspects the header bytes field by field.
 */
#include "core/draw/raster_surface.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/draw/bmp.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

using testing::DecodeImage;
using testing::PixelOf;
using testing::TempDir;

// Pure red and pure blue differ in both the first and the last channel, so a swapped red/blue
// order in the file shows up as a wrong colour.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
// Three distinct small channel values, so swapping any two channels changes the colour read back.
constexpr Rgb kOdd{1, 2, 3};

// Counts pixels that are not the background.
int PaintedPixels(const RasterSurface& surface)
{
    int count = 0;
    for (const Rgb pixel : surface.Pixels())
        count += pixel != surface.BackColor;
    return count;
}

TEST(RasterSurface, SetPixelIgnoresPositionsOutside)
{
    RasterSurface surface(800, 800, kBlack);
    // Positions one past each edge, negative positions and a very large pair; none of them may
    // change any pixel.
    for (const auto& [x, y] : {std::pair{800, 0}, {0, -1}, {-1, 0}, {0, 800}, {-800, 799}, {1 << 30, 1 << 30}})
        surface.SetPixel(x, y, kRed);
    EXPECT_EQ(PaintedPixels(surface), 0);

    // The opposite corners are the last valid positions, 799 on an 800-pixel side, so width and
    // height themselves are already outside.
    surface.SetPixel(799, 0, kRed);
    surface.SetPixel(0, 799, kBlue);
    EXPECT_EQ(surface.Pixel(799, 0), kRed);
    EXPECT_EQ(surface.Pixel(0, 799), kBlue);
    EXPECT_EQ(PaintedPixels(surface), 2);
}

TEST(RasterSurface, ClearPaintsBackgroundAndResetsPosition)
{
    RasterSurface surface(7, 5, kWhite);
    surface.SetPixel(3, 3, kRed);
    // Values beyond the 7-by-5 surface are still accepted, and Clear must put both back to zero.
    surface.CurrentX = 40;
    surface.CurrentY = 9;
    surface.Clear();
    EXPECT_EQ(PaintedPixels(surface), 0);
    EXPECT_EQ(surface.CurrentX, 0);
    EXPECT_EQ(surface.CurrentY, 0);
}

TEST(RasterSurface, BoxesIncludeBothCornersAndClip)
{
    RasterSurface surface(50, 40, kWhite);
    // Width and height of 20 from (20,5) cover x 20..40 and y 5..25 inclusive, which is 21 by 21 =
    // 441 pixels. The checks below test both corners and the column one past the right edge.
    surface.FillBox(20, 5, 20, 20, kRed);
    EXPECT_EQ(PaintedPixels(surface), 21 * 21);
    EXPECT_EQ(surface.Pixel(20, 5), kRed);
    EXPECT_EQ(surface.Pixel(40, 25), kRed);
    EXPECT_EQ(surface.Pixel(41, 25), kWhite);

    // The outline is drawn over the fill with the same corners; it turns the edges black and
    // leaves the inside as it was.
    surface.OutlineBox(20, 5, 20, 20);
    EXPECT_EQ(surface.Pixel(20, 5), kBlack);
    EXPECT_EQ(surface.Pixel(40, 25), kBlack);
    EXPECT_EQ(surface.Pixel(30, 5), kBlack);
    EXPECT_EQ(surface.Pixel(40, 15), kBlack);
    EXPECT_EQ(surface.Pixel(30, 15), kRed);  // the inside keeps its fill

    // A box reaching past every edge, given with negative extents.
    RasterSurface clipped(10, 10, kWhite);
    // Negative extents run from (15,15) back to (-15,-15), which after clipping covers the whole
    // 10-by-10 surface, so all 100 pixels are painted.
    clipped.FillBox(15, 15, -30, -30, kBlue);
    EXPECT_EQ(PaintedPixels(clipped), 100);
    clipped.Clear();
    // This box spans x -5..25 and y 2..7, so its left and right sides fall outside. That leaves
    // the rows at y 2 and y 7, each cut to 10 pixels: 20 in all.
    clipped.OutlineBox(-5, 2, 30, 5);
    EXPECT_EQ(PaintedPixels(clipped), 20);  // only the top and bottom sides are inside
}

// stb-style fixture: odd width to exercise the row padding, an asymmetric
// shape to catch flips, red next to blue to catch swapped channels.
TEST(Bmp, WrittenFileDecodesToTheDrawnPixels)
{
    // A 5-wide surface needs 15 bytes a row at three bytes a pixel, which the BMP row alignment
    // pads to 16.
    RasterSurface surface(5, 3, kBlue);
    surface.SetPixel(0, 0, kRed);
    surface.SetPixel(4, 0, kOdd);
    surface.SetPixel(1, 2, {0, 128, 0});
    TempDir dir;
    surface.SaveBitmap(dir / "small.bmp");

    const QImage image = DecodeImage(dir / "small.bmp");
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), 5);
    ASSERT_EQ(image.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(PixelOf(image, x, y), surface.Pixel(x, y)) << x << "," << y;
    // The resolution fields are read back too, so this test pins the value written into the
    // header.
    EXPECT_EQ(image.dotsPerMeterX(), 3780);
    EXPECT_EQ(image.dotsPerMeterY(), 3780);
}

TEST(Bmp, HeaderFieldsAgreeWithTheData)
{
    // An all-red 5-by-3 image gives a known size: 54 header bytes plus 3 rows of 16 bytes.
    const std::vector<Rgb> pixels(5 * 3, kRed);
    const std::vector<std::uint8_t> bytes = EncodeBmp(5, 3, pixels);
    // Copies four bytes in host byte order, while u16 below assembles little-endian explicitly, so
    // u32 reads correctly only on a little-endian host.
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // These offsets follow the standard BMP layout: file size at 2, pixel data offset at 10, info
    // header size at 14, bits per pixel at 28, compression at 30 and image data size at 34.
    EXPECT_EQ(u32(2), bytes.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u16(28), 24);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 16u * 3);  // 15 bytes of pixels padded to 16 per row
    EXPECT_EQ(bytes.size(), 54u + 48u);
    // Byte 69 is the sixteenth byte of the first stored row, right after its 15 pixel bytes, so it
    // is that row's padding.
    EXPECT_EQ(bytes[54 + 15], 0);  // padding is zero
}

TEST(Bmp, ClearedSurfacesSaveAllBackground)
{
    TempDir dir;
    // One black and one white background, so a Clear that falls back to a fixed colour fails in at
    // least one of the cases.
    const struct {
        int width, height;
        Rgb background;
    } cases[] = {{800, 800, kBlack}, {200, 300, kWhite}};
    for (const auto& c : cases) {
        RasterSurface surface(c.width, c.height, c.background);
        // A pixel painted before Clear must not survive into the saved file.
        surface.SetPixel(3, 3, kRed);
        surface.Clear();
        surface.SaveBitmap(dir / "cleared.bmp");
        const QImage image = DecodeImage(dir / "cleared.bmp");
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        // Converted to one known format so every pixel is compared the same way, whatever format
        // the decoder produced.
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        // ASSERT ends the test at the first wrong pixel instead of reporting each of up to 640,000
        // pixels.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(PixelOf(rgb, x, y), c.background) << x << "," << y;
    }
}

}  // namespace
}  // namespace kasumida
