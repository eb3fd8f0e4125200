#include "core/draw/land_use_map.h"
#include "core/read/lus/lus_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "core/error.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteBytes;

constexpr Rgb kPaddy{127, 255, 0};
constexpr Rgb kSea{0, 0, 255};

// A 210-character record: mesh code, 100 two-character fields, two unused.
std::string Record(std::string_view meshCode, const std::vector<std::string>& fields)
{
    std::string line(meshCode);
    for (int k = 0; k < 100; ++k)
        line += fields[static_cast<std::size_t>(k) % fields.size()];
    return line + "  ";
}

std::string Uniform(std::string_view meshCode, std::string_view field) { return Record(meshCode, {std::string(field)}); }

class RenderTest : public ::testing::Test {
protected:
    RenderTest() { InitLandUseColors(colors_); }

    // Renders file content and returns the mesh codes progress was given.
    std::vector<std::string> Render(std::string_view content)
    {
        WriteBytes(dir_ / "data.lus", content);
        std::vector<std::string> codes;
        const JobOutcome outcome = RenderLandUseMap(dir_ / "data.lus", surface_, colors_, [&](std::string_view code) {
            codes.emplace_back(code);
            return JobControl::Continue;
        });
        EXPECT_EQ(outcome, JobOutcome::Completed);
        return codes;
    }

    // Number of pixels that are not black.
    int Painted() const
    {
        int count = 0;
        for (const Rgb pixel : surface_.Pixels())
            count += pixel != kBlack;
        return count;
    }

    // Whether every pixel of the 10 x 10 block at (left, top) has the colour.
    bool BlockIs(int left, int top, Rgb color) const
    {
        for (int y = top; y < top + 10; ++y)
            for (int x = left; x < left + 10; ++x)
                if (surface_.Pixel(x, y) != color)
                    return false;
        return true;
    }

    TempDir dir_;
    LandUseColorTable colors_{};
    RasterSurface surface_{kMapSize, kMapSize, kBlack};
};

TEST_F(RenderTest, PlacesCellsSouthUpAndWestToEast)
{
    // Cell k gets code k % 15 + 1, so every position can be told apart from
    // its neighbours; digits 4, 5, 0, 1 put the mesh at x 510, y 390.
    std::vector<std::string> fields;
    for (int k = 0; k < 100; ++k)
        fields.push_back((k % 15 + 1 < 10 ? "0" : "") + std::to_string(k % 15 + 1));
    const auto codes = Render(Record("53394501", fields) + "\r\n");

    EXPECT_EQ(codes, std::vector<std::string>{"53394501"});
    EXPECT_EQ(Painted(), 100);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(surface_.Pixel(510 + c, 399 - r), colors_[static_cast<std::size_t>((10 * r + c) % 15 + 1)]) << r << c;
    EXPECT_EQ(surface_.Pixel(510, 399), colors_[1]);  // first field
    EXPECT_EQ(surface_.Pixel(519, 390), colors_[10]);  // last field: k = 99
}

TEST_F(RenderTest, CornersOfTheMap)
{
    Render(Uniform("00000000", "15") + "\r" + Uniform("00007799", "01") + "\r");
    EXPECT_TRUE(BlockIs(0, 790, kSea));  // south-west
    EXPECT_TRUE(BlockIs(790, 0, kPaddy));  // north-east
    EXPECT_EQ(Painted(), 200);
}

TEST_F(RenderTest, CellFieldsFollowTheLeadingNumberRule)
{
    const std::vector<std::string> fields = {"07", " 7", "7 ", "15", "  ", "-1", "16", "99", ".5", ".6",
                                             "1A", "A1", "+8", "\t9", "5.", "-0", "00", "13", "12", "14"};
    const int expected[] = {7, 7, 7, 15, 0, 0, 0, 0, 0, 1, 1, 0, 8, 9, 5, 0, 0, 13, 12, 14};
    Render(Record("00000000", fields));
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(surface_.Pixel(k % 10, 799 - k / 10), colors_[static_cast<std::size_t>(expected[k])])
            << "field '" << fields[static_cast<std::size_t>(k)] << "'";
}

TEST(ReadCellField, RoundsHalfToEven)
{
    const struct {
        const char* field;
        int value;
    } cases[] = {
        {"07", 7}, {" 7", 7}, {"7 ", 7}, {"  ", 0}, {"", 0}, {"-1", -1}, {"+5", 5}, {"99", 99},
        {".5", 0}, {".6", 1}, {".4", 0}, {"1.5", 2}, {"2.5", 2}, {"2.51", 3}, {"-2.5", -2}, {"-3.5", -4},
        {"1A", 1}, {"A1", 0}, {"1E2", 1}, {"1 2", 12}, {"- 1", -1}, {"1\n2", 12}, {"1..5", 1}, {"--1", 0},
        {"1-", 1}, {"\xFF" "1", 0}, {"99999999999999", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadCellField(c.field), c.value) << "'" << c.field << "'";
}

TEST_F(RenderTest, LaterRecordsOverwriteCellByCell)
{
    // The second record paints code 0 (black) into half of the cells.
    Render(Uniform("00004501", "01") + "\r\n" + Record("99994501", {"15", "00"}) + "\r\n");
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            EXPECT_EQ(surface_.Pixel(510 + c, 399 - r), c % 2 == 0 ? kSea : kBlack);
}

TEST_F(RenderTest, ShortAndEmptyLinesPaintBlack)
{
    // A bare mesh code blanks its block; an empty line blanks the south-west corner.
    Render(Uniform("00004501", "01") + "\r\n" + Uniform("00000000", "01") + "\r\n" + "00004501\r\n" + "\r\n");
    EXPECT_EQ(Painted(), 0);
}

TEST_F(RenderTest, LineEnds)
{
    const std::string a = Uniform("00000000", "01");
    const std::string b = Uniform("00000001", "15");
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> codes;
    } cases[] = {
        {"empty file", "", {}},
        {"CR LF", a + "\r\n" + b + "\r\n", {"00000000", "00000001"}},
        {"CR alone", a + "\r" + b + "\r", {"00000000", "00000001"}},
        {"unterminated last line", a + "\r\n" + b, {"00000000", "00000001"}},
        {"CR CR makes an empty line", a + "\r\r" + b, {"00000000", "        ", "00000001"}},
        {"LF after CR LF starts a line", a + "\r\n\n" + b, {"00000000", "\n" + b.substr(0, 7)}},
        {"LF alone ends lines in a file without CR", a + "\n" + b + "\n", {"00000000", "00000001"}},
        {"lone LF is an empty line", "\n", {"        "}},
        {"LF alone does not end a line in a file with a CR", a + "\n" + b + "\r\n", {"00000000"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Render(c.content), c.codes) << c.name;
    }
}

TEST_F(RenderTest, EndOfFileMarkAndLineFeedsAlone)
{
    // a paints the south-west corner, where an empty line or the old reading
    // of the end-of-file mark would paint black.
    const std::string a = Uniform("00000000", "01");
    const std::string b = Uniform("00000001", "15");
    const std::string c = Uniform("00000002", "15");
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> codes;
        std::vector<int> painted;  // left edges of the blocks in the bottom row that are not black
    } cases[] = {
        {"mark at the start", "\x1A" + a + "\r\n", {}, {}},
        {"mark alone", "\x1A", {}, {}},
        {"mark after CR LF", a + "\r\n\x1A\r\n" + b + "\r\n", {"00000000"}, {0}},
        {"mark after CR", a + "\r\x1A" + b, {"00000000"}, {0}},
        {"mark at the end of a line is a character", a + "\x1A\r\n" + b, {"00000000", "00000001"}, {0, 10}},
        {"mark inside the mesh code is a character", "0000\x1A" "002" + b.substr(8) + "\r\n" + a,
         {"0000\x1A" "002", "00000000"}, {0, 20}},
        {"LF alone, last line ended", a + "\n" + b + "\n", {"00000000", "00000001"}, {0, 10}},
        {"LF alone, last line open", a + "\n" + b, {"00000000", "00000001"}, {0, 10}},
        {"LF alone, an empty line", a + "\n\n" + b + "\n", {"00000000", "        ", "00000001"}, {10}},
        {"LF alone, then the mark", a + "\n" + b + "\n\x1A\n" + c + "\n", {"00000000", "00000001"}, {0, 10}},
        {"one CR among LFs: read as always", b + "\n" + c + "\r\n" + a + "\n", {"00000001", "00000000"}, {0, 10}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(Render(t.content), t.codes);
        EXPECT_EQ(Painted(), 100 * static_cast<int>(t.painted.size()));
        for (const int left : t.painted)
            EXPECT_NE(surface_.Pixel(left, 790), kBlack) << left;
    }
}

TEST_F(RenderTest, AnySurfaceSizeTakesWhatLiesOnIt)
{
    // Records near every edge of small and large surfaces, some off the map
    // altogether (digits 8 and 9); what is painted must be exactly what
    // setting each pixel on its own would give.
    const char* meshCodes[] = {"00000000", "00007799", "00007902", "00007803", "00008500", "00000900",
                               "00009909", "00007090", "00000099", "00001801"};
    std::string content;
    for (std::size_t i = 0; i < std::size(meshCodes); ++i)
        content += Uniform(meshCodes[i], (i % 15 + 1 < 10 ? "0" : "") + std::to_string(i % 15 + 1)) + "\r\n";
    for (const auto& [width, height] : {std::pair{30, 20}, std::pair{1000, 900}, std::pair{805, 1200}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        RasterSurface surface(width, height, kBlack);
        WriteBytes(dir_ / "data.lus", content);
        RenderLandUseMap(dir_ / "data.lus", surface, colors_, [](std::string_view) { return JobControl::Continue; });

        RasterSurface expected(width, height, kBlack);
        for (std::size_t i = 0; i < std::size(meshCodes); ++i) {
            const auto digit = [&](int n) { return meshCodes[i][n] - '0'; };
            for (int r = 0; r < 10; ++r)
                for (int c = 0; c < 10; ++c)
                    expected.SetPixel(100 * digit(5) + 10 * digit(7) + c, 799 - (100 * digit(4) + 10 * digit(6) + r),
                                      colors_[i % 15 + 1]);
        }
        EXPECT_TRUE(std::equal(surface.Pixels().begin(), surface.Pixels().end(), expected.Pixels().begin()));
        EXPECT_NE(std::count(expected.Pixels().begin(), expected.Pixels().end(), kBlack),
                  static_cast<std::ptrdiff_t>(expected.Pixels().size()));
    }
}

TEST_F(RenderTest, OnlyTheFirst210CharactersCount)
{
    // Characters 209 and 210 are unused; everything after them is ignored,
    // including what would otherwise look like a second record.
    Render(Uniform("00000000", "01").substr(0, 208) + "15" + Uniform("00000001", "15") + "\r\n");
    EXPECT_TRUE(BlockIs(0, 790, kPaddy));
    EXPECT_EQ(Painted(), 100);
}

TEST_F(RenderTest, DoubleByteCharactersCountAsOne)
{
    // "ア" (0x83 0x41) in Shift_JIS and a half-width "ｱ" (0xB1) each take one
    // position, so the rest of the record stays aligned.
    const auto codes = Render("\x83\x41" "\xB1" "99" + Uniform("00000000", "15").substr(4) + "\r\n");
    EXPECT_TRUE(BlockIs(0, 790, kSea));
    EXPECT_EQ(Painted(), 100);
    EXPECT_EQ(codes, std::vector<std::string>{"ア" "ｱ" "990000"});

    // A double-byte character inside a cell field is not a number.
    Render("00000000" "1\x83\x41" "02\r");
    EXPECT_EQ(surface_.Pixel(0, 799), colors_[1]);
    EXPECT_EQ(surface_.Pixel(1, 799), colors_[2]);
}

TEST_F(RenderTest, ShiftJisLeadBytesTakeTheNextByte)
{
    // Lead bytes 0x81-0x9F and 0xE0-0xFC make one character with the "A"
    // after them; every other byte is a character of its own.
    for (int b = 0; b < 256; ++b) {
        if (b == '\r' || b == '\x1A')
            continue;
        const std::string content = std::string(1, static_cast<char>(b)) + "A0000000\r";
        RasterSurface surface(10, 10, kBlack);  // the picture does not matter here
        std::vector<std::string> codes;
        RenderLandUseMap(*MemorySource(content), surface, colors_, [&](std::string_view code) {
            codes.emplace_back(code);
            return JobControl::Continue;
        });
        ASSERT_EQ(codes.size(), 1u) << b;
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(codes[0].find('A') == std::string::npos, lead) << b;
    }
}

TEST_F(RenderTest, DigitsOutsideThePictureAreDropped)
{
    Render(Uniform("00008000", "01") + "\r" + Uniform("00000800", "01") + "\r" + Uniform("0000x-y.", "15") + "\r");
    EXPECT_TRUE(BlockIs(0, 790, kSea));  // non-digits read as 0
    EXPECT_EQ(Painted(), 100);
}

// Every line is painted, but only a record whose placement digits put it
// inside a first-level mesh counts: a file with none holds no land-use data.
// The first four characters play no part in placement, nor here.
TEST_F(RenderTest, CountsTheRecordsThatCanBePlaced)
{
    const struct {
        const char* name;
        std::string content;
        std::uint64_t placed;
    } cases[] = {
        {"empty", "", 0},
        {"text", "Not land-use data.\r\nNor this.\r\n", 0},
        {"blank lines", "\r\n\r\n", 0},
        {"second-level 8 and 9", Uniform("53398000", "01") + "\r" + Uniform("53390900", "01") + "\r", 0},
        {"third-level not a digit", Uniform("533900x0", "01") + "\r", 0},
        {"two records among text", "text\r" + Uniform("53394501", "01") + "\r" + Uniform("abcd7799", "15") + "\r", 2},
    };
    for (const auto& c : cases) {
        WriteBytes(dir_ / "data.lus", c.content);
        std::uint64_t placed = 99;
        EXPECT_EQ(RenderLandUseMap(dir_ / "data.lus", surface_, colors_, [](std::string_view) { return JobControl::Continue; },
                                   placed),
                  JobOutcome::Completed);
        EXPECT_EQ(placed, c.placed) << c.name;
    }
}

TEST_F(RenderTest, ProgressComesBeforeTheRecordIsDrawnAndCanStop)
{
    WriteBytes(dir_ / "data.lus", Uniform("00000000", "01") + "\r\n" + Uniform("00000001", "01") + "\r\n");
    int calls = 0;
    const JobOutcome outcome = RenderLandUseMap(dir_ / "data.lus", surface_, colors_, [&](std::string_view) {
        EXPECT_EQ(Painted(), 100 * calls);
        return ++calls == 2 ? JobControl::Stop : JobControl::Continue;
    });
    EXPECT_EQ(outcome, JobOutcome::Stopped);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Painted(), 100);  // the second record was not drawn
}

TEST_F(RenderTest, ClearsTheSurfaceFirst)
{
    surface_.SetPixel(400, 400, kSea);
    Render("");
    EXPECT_EQ(Painted(), 0);
}

TEST_F(RenderTest, OpenFailures)
{
    ::mkfifo((dir_ / "fifo.lus").c_str(), 0600);
    fs::create_directory(dir_ / "folder.lus");
    const auto never = [](std::string_view) {
        ADD_FAILURE() << "progress called";
        return JobControl::Continue;
    };

    EXPECT_THROW(RenderLandUseMap(dir_ / "missing.lus", surface_, colors_, never), FileNotFound);

    const struct {
        fs::path path;
        const char* cause;
    } general[] = {
        {dir_ / "nowhere" / "data.lus", "フォルダまたはファイルが見つかりません。"},
        {dir_ / "folder.lus", "フォルダはデータファイルとして読めません。"},
        {dir_ / "fifo.lus", "通常のファイルではありません。"},
        {"/dev/zero", "通常のファイルではありません。"},
    };
    for (const auto& c : general) {
        try {
            RenderLandUseMap(c.path, surface_, colors_, never);
            ADD_FAILURE() << c.path << " was read";
        } catch (const FileNotFound&) {
            ADD_FAILURE() << c.path << " reported as not found";
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), "ファイル「" + PathText(c.path) + "」を開けません。\r" + c.cause);
        }
    }
}

}  // namespace
}  // namespace kasumida

namespace kasumida {
namespace {

// A decoded first-level mesh is painted cell for pixel, row 0 at the top, in
// the colours given; code 0 (no data) and a code beyond the table are black.
TEST(PaintFirstLevelMesh, OneCellOnePixelNorthUp)
{
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(kMeshCells) * kMeshCells, 0);
    const auto at = [&](int row, int column) -> std::uint8_t& {
        return cells[static_cast<std::size_t>(row) * kMeshCells + static_cast<std::size_t>(column)];
    };
    at(0, 0) = 1;       // north-west
    at(0, 799) = 15;    // north-east
    at(799, 0) = 16;    // south-west
    at(799, 799) = 7;   // south-east
    at(400, 3) = 200;   // no such code
    std::array<Rgb, kClassCodes> colors{};
    for (std::size_t code = 0; code < colors.size(); ++code)
        colors[code] = {static_cast<std::uint8_t>(10 * code), static_cast<std::uint8_t>(255 - code), 7};
    RasterSurface surface(kMapSize, kMapSize, kBlack);
    surface.SetPixel(3, 400, kWhite);
    PaintFirstLevelMesh(cells, kMeshCells, colors, surface);
    EXPECT_EQ(surface.Pixel(0, 0), colors[1]);
    EXPECT_EQ(surface.Pixel(799, 0), colors[15]);
    EXPECT_EQ(surface.Pixel(0, 799), colors[16]);
    EXPECT_EQ(surface.Pixel(799, 799), colors[7]);
    EXPECT_EQ(surface.Pixel(3, 400), kBlack);
    // No record, no data: black, whatever the table's colour of code 0.
    EXPECT_EQ(surface.Pixel(1, 0), kBlack);
    EXPECT_EQ(surface.Pixel(400, 400), kBlack);

    // A third-level mesh of the 1 km grid is a block of 10 x 10 pixels.
    std::vector<std::uint8_t> coarse(static_cast<std::size_t>(kTertiaryCells) * kTertiaryCells, 0);
    coarse[0] = 5;                                                      // north-west
    coarse[static_cast<std::size_t>(kTertiaryCells) * kTertiaryCells - 1] = 2;  // south-east
    coarse[static_cast<std::size_t>(kTertiaryCells) + 3] = 9;           // second row, fourth column
    PaintFirstLevelMesh(coarse, kTertiaryCells, colors, surface);
    for (const auto& [x, y, code] : {std::tuple{0, 0, 5}, {9, 9, 5}, {10, 0, 0}, {0, 10, 0}, {790, 790, 2}, {799, 799, 2},
                                     {789, 799, 0}, {30, 10, 9}, {39, 19, 9}, {40, 19, 0}, {30, 20, 0}}) {
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        EXPECT_EQ(surface.Pixel(x, y), code == 0 ? kBlack : colors[static_cast<std::size_t>(code)]);
    }
}

}  // namespace
}  // namespace kasumida
