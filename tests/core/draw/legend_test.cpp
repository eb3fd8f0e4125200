#include "core/draw/legend.h"

#include <gtest/gtest.h>

#include "tests/core/test_support.h"

namespace kasumida {
namespace {

using testing::DecodeImage;
using testing::PixelOf;
using testing::TempDir;

class LegendTest : public ::testing::Test {
protected:
    LegendTest() { InitLandUseColors(colors_); }

    int Draw()
    {
        int calls = 0;
        EXPECT_EQ(DrawLegend(surface_, colors_, [&] {
                      ++calls;
                      return JobControl::Continue;
                  }),
                  JobOutcome::Completed);
        return calls;
    }

    // Whether any pixel in the rectangle differs from white.
    bool Inked(int left, int top, int right, int bottom) const
    {
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                if (surface_.Pixel(x, y) != kWhite)
                    return true;
        return false;
    }

    LandUseColorTable colors_{};
    RasterSurface surface_{kLegendWidth, kLegendHeight, kWhite};
};

TEST_F(LegendTest, SwatchesHaveTheClassColoursAndBlackBorders)
{
    EXPECT_EQ(Draw(), 15);  // skipped codes get their turn too
    const int codes[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15};
    for (int n = 1; n <= 12; ++n) {
        const int top = 25 + 20 * n;
        const Rgb fill = colors_[static_cast<std::size_t>(codes[n - 1])];
        for (int y = top; y <= top + 20; ++y)
            for (int x = 20; x <= 40; ++x) {
                const bool border = x == 20 || x == 40 || y == top || y == top + 20;
                ASSERT_EQ(surface_.Pixel(x, y), border ? kBlack : fill) << "entry " << n << " at " << x << "," << y;
            }
    }
    // Code 9 follows code 7 directly: the eighth entry spans y 185 to 205.
    EXPECT_EQ(surface_.Pixel(30, 175), colors_[7]);
    EXPECT_EQ(surface_.Pixel(30, 195), colors_[9]);
}

TEST_F(LegendTest, TextOnlyWhereTitleAndNamesGo)
{
    Draw();
    // Nothing left of the swatches, between swatch and name, or below the last entry.
    EXPECT_FALSE(Inked(0, 0, 19, 299));
    EXPECT_FALSE(Inked(41, 0, 49, 299));
    EXPECT_FALSE(Inked(0, 0, 199, 14));
    EXPECT_FALSE(Inked(20, 286, 49, 299));
    EXPECT_FALSE(Inked(0, 35, 199, 44));  // between the title and the first swatch
    // The title, then each name four pixels below the top of its swatch.
    EXPECT_TRUE(Inked(50, 15, 199, 33));
    for (int n = 1; n <= 12; ++n) {
        const int top = 25 + 20 * n + 4;
        EXPECT_TRUE(Inked(50, top, 199, top + 17)) << "entry " << n;
    }
    // "田" is a single character; "その他の樹林地" runs seven characters wide.
    EXPECT_FALSE(Inked(50 + 20, 49, 199, 66));
    EXPECT_TRUE(Inked(50 + 6 * 18, 109, 199, 126));
}

// Right of the swatches the legend is the title and the twelve names, each
// printed at its place, and nothing else: a changed character in any name
// changes the picture.
TEST_F(LegendTest, TitleAndNamesAreDrawnAsWritten)
{
    Draw();
    RasterSurface expected(kLegendWidth, kLegendHeight, kWhite);
    const auto print = [&](int y, const char* text) {
        expected.CurrentX = 50;
        expected.CurrentY = y;
        expected.Print(text);
    };
    print(15, "凡 例");
    const char* const names[] = {"田",     "畑",     "果樹園",       "その他の樹林地", "森林",   "荒地",
                                 "建物用地", "幹線交通用地", "その他の用地", "内水地",       "海浜", "海水域"};
    for (int n = 1; n <= 12; ++n)
        print(25 + 20 * n + 4, names[n - 1]);

    int wrong = 0;
    for (int y = 0; y < kLegendHeight; ++y)
        for (int x = 41; x < kLegendWidth; ++x)
            if (surface_.Pixel(x, y) != expected.Pixel(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "at " << x << "," << y << " (entry " << (y < 49 ? 0 : (y - 29) / 20)
                              << ", 0 is the title): "
                              << surface_.Pixel(x, y) << " instead of " << expected.Pixel(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST_F(LegendTest, DrawingTwiceGivesTheSamePicture)
{
    Draw();
    const std::vector<Rgb> first(surface_.Pixels().begin(), surface_.Pixels().end());
    surface_.SetPixel(5, 5, kBlack);
    Draw();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), surface_.Pixels().begin()));
}

TEST_F(LegendTest, StopsWhenAsked)
{
    int calls = 0;
    EXPECT_EQ(DrawLegend(surface_, colors_, [&] { return ++calls == 3 ? JobControl::Stop : JobControl::Continue; }),
              JobOutcome::Stopped);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(surface_.Pixel(30, 75), colors_[2]);
    EXPECT_EQ(surface_.Pixel(30, 95), kWhite);  // the third entry was never drawn
}

TEST_F(LegendTest, SavedLegendReadsBackExactly)
{
    Draw();
    TempDir dir;
    surface_.SaveBitmap(dir / "LUS-凡例.bmp");
    const QImage image = DecodeImage(dir / "LUS-凡例.bmp");
    ASSERT_EQ(image.size(), QSize(kLegendWidth, kLegendHeight));
    for (int y = 0; y < kLegendHeight; ++y)
        for (int x = 0; x < kLegendWidth; ++x)
            ASSERT_EQ(PixelOf(image, x, y), surface_.Pixel(x, y)) << x << "," << y;
}

// A survey's legend: the same title, swatches and name places, with the
// survey's heading on a line of its own below the title, one entry per class
// a cell can be painted in, on a surface tall and wide enough for them.
TEST(SurveyLegend, EveryClassOfTheSurveyInTheWindowsStyle)
{
    struct Case {
        Survey survey;
        const char* dataCode;
        const char* heading;
        std::vector<int> codes;  // in legend order
        const char* longestName;
    };
    const Case cases[] = {
        {Survey::Of1976, "L03-51M", "L03-51M（1976年）", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "河川地B（河川敷内の人工利用地）"},
        {Survey::Of1991, "L03-18M", "L03-18M（2006年）", {1, 2, 5, 6, 7, 9, 10, 11, 14, 15, 16}, "河川地及び湖沼"},
        {Survey::Of2009, "L03-b-21", "L03-b-21（2021年）", {1, 2, 5, 6, 7, 9, 17, 10, 11, 14, 15, 16},
         "河川地及び湖沼"},
    };
    for (const Case& c : cases) {
        const Classification& classes = ClassificationOf(c.survey);
        const std::string heading = LegendHeading(c.dataCode);
        EXPECT_EQ(heading, c.heading);
        const LegendExtent size = LegendSize(classes, heading);
        const int n = static_cast<int>(c.codes.size());
        SCOPED_TRACE(n);
        // The last swatch ends 15 pixels above the bottom, as in the window's
        // legend, one line lower for the heading.
        EXPECT_EQ(size.height, std::max(kLegendHeight, 25 + 20 * n + 20 + 20 + 15));
        RasterSurface surface(size.width, size.height, kWhite);
        int calls = 0;
        EXPECT_EQ(DrawLegend(surface, classes, heading, [&] {
                      ++calls;
                      return JobControl::Continue;
                  }),
                  JobOutcome::Completed);
        EXPECT_EQ(calls, n);

        RasterSurface expected(size.width, size.height, kWhite);
        expected.CurrentX = 50;
        expected.CurrentY = 15;
        expected.Print("凡 例");
        expected.CurrentX = 20;
        expected.CurrentY = 35;
        expected.Print(c.heading);
        for (int i = 0; i < n; ++i) {
            const int top = 25 + 20 * (i + 2);
            const auto code = static_cast<std::size_t>(c.codes[static_cast<std::size_t>(i)]);
            expected.FillBox(20, top, 20, 20, classes.colors[code]);
            expected.OutlineBox(20, top, 20, 20);
            expected.CurrentX = 50;
            expected.CurrentY = top + 4;
            expected.Print(classes.names[code]);
            EXPECT_EQ(surface.Pixel(30, top + 10), classes.colors[code]) << "code " << code;
        }
        EXPECT_TRUE(std::equal(surface.Pixels().begin(), surface.Pixels().end(), expected.Pixels().begin()));

        // The longest name and the heading end inside the picture, with the margin to spare.
        for (const auto& [x, text] : {std::pair{50, c.longestName}, std::pair{20, c.heading}}) {
            RasterSurface probe(1000, 40, kWhite);
            probe.CurrentX = x;
            probe.Print(text);
            int right = 0;
            for (int y = 0; y < 40; ++y)
                for (int px = 0; px < 1000; ++px)
                    if (probe.Pixel(px, y) != kWhite)
                        right = std::max(right, px);
            EXPECT_LE(right + 15, size.width) << text;
        }
        EXPECT_GE(size.width, kLegendWidth);
    }
}

TEST(SurveyLegend, WithoutAHeadingTheEntriesStartRightBelowTheTitle)
{
    const Classification& classes = ClassificationOf(Survey::Of1987);
    const LegendExtent size = LegendSize(classes, {});
    RasterSurface surface(size.width, size.height, kWhite);
    DrawLegend(surface, classes, {}, [] { return JobControl::Continue; });
    EXPECT_EQ(surface.Pixel(30, 55), classes.colors[1]);
    EXPECT_EQ(surface.Pixel(30, 75), classes.colors[2]);
}

}  // namespace
}  // namespace kasumida
