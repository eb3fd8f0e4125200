/*
 * Tests the outputs made from a land-use change in one first-level mesh: the CSV table, the change
 * map, the legend picture and the names of the three files. Each test fills two SurveyedMesh
 * values with one class code, alters a few cells and runs CompareSurveys. The LandUseChange it
 * returns is handed to ChangeTableCsv, PaintChangeMap, DrawChangeLegend or WriteChangeFiles.
 * Expected areas are built from EllipsoidBandArea and CellHectares rather than fixed numbers, so
 * the tests check how the outputs lay out and account for areas, not the area formula.
 */
#include "core/compare/change_outputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "core/read/land_use_index.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

using testing::ParseCsv;

// Number of cells in one first-level mesh, stored row by row, as At indexes them.
constexpr std::size_t kCells = static_cast<std::size_t>(kMeshCells) * kMeshCells;
constexpr int kMesh = 5339;

// A whole mesh kMesh with every cell set to `code`. Code 0 is a cell the survey has no data for,
// which the comparison leaves out of the table and counts as not compared.
SurveyedMesh Filled(Survey survey, Datum datum, std::uint8_t code)
{
    return {survey, datum, kMesh, std::vector<std::uint8_t>(kCells, code)};
}

// Reference into the flat cell vector, with row 0 at the northern edge. Writing through it changes
// that survey's cell in place.
std::uint8_t& At(SurveyedMesh& survey, int row, int column)
{
    return survey.cells[static_cast<std::size_t>(row) * kMeshCells + static_cast<std::size_t>(column)];
}

// A 1976 survey and a 2021 one, both named; the newer with railway, golf
// course, a cell it lacks and notes from its reader.
LandUseChange NamedChange()
{
    // The Survey values choose how codes map to common classes, but the years the outputs print
    // come from origin, here 2006 and 2021.
    SurveyedMesh older = Filled(Survey::Of1991, Datum::Jgd2000, 1);
    SurveyedMesh newer = Filled(Survey::Of2009, Datum::Jgd2000, 1);
    older.origin = {"L03-18M", 2006, "L03-18M-13-jgd.dat"};
    newer.origin = {"L03-b-21", 2021, "east, \"new\" L03-b-21_5339-jgd2011_GML.zip"};
    older.warnings = {"「L03-18M-13-jgd.dat」：一つめ"};
    newer.warnings = {"「L03-b-21_5339-jgd2011_GML.zip」：二つめ, コンマ入り"};
    // All three altered cells lie in row 0, so each has the area CellHectares(kMesh, 0): one
    // becomes railway, one golf course and one has no data.
    At(newer, 0, 0) = kRailwayCode;
    At(newer, 0, 1) = kGolfCourseCode;
    At(newer, 0, 2) = 0;
    return CompareSurveys(older, newer);
}

TEST(ChangeOutputs, TableRowsAreOfOneWidthAndNameTheMeshAndBothSurveys)
{
    const LandUseChange change = NamedChange();
    const std::string csv = ChangeTableCsv(change);
    // The table must start with these three bytes, which are cut off before parsing below.
    ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(csv.find('\n'), csv.find("\r\n") + 1) << "CR LF line ends";
    const auto rows = ParseCsv(std::string_view(csv).substr(3));

    // The first field names the mesh and both origin years. Then comes one column per common class
    // present, golf course included because the newer survey has it, and a total column last.
    const std::vector<std::string> header{"1 次メッシュ 5339　変化前（2006年）＼変化後（2021年）（ha）",
                                          "田", "その他の農用地", "森林", "荒地", "建物用地", "幹線交通用地",
                                          "その他の用地", "河川地及び湖沼", "海浜", "海水域", "ゴルフ場", "合計"};
    ASSERT_EQ(rows.front(), header);
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), header.size()) << row.front();

    // Whole-mesh area in hectares: a band 2/3 degree high and one degree wide from the southern
    // edge, which for 5339 lies at 53 / 1.5 ≈ 35.33 degrees.
    const double south = (kMesh / 100) / 1.5;
    const double all = EllipsoidBandArea(south, south + 2 / 3.0, 1.0) / 10000.0;
    const double cell = CellHectares(kMesh, 0);
    // Two decimals, so the expected strings match the table's text exactly.
    const auto figure = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", value);
        return std::string(text);
    };
    // Row of class 1: all but three cells stay 1, and one cell each goes to railway and golf
    // course. The total is (all − 3·cell) + cell + cell = all − cell, since the no-data cell is
    // not counted here.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"田", figure(all - 3 * cell), "0.00", "0.00", "0.00", "0.00",
                                                  figure(cell), "0.00", "0.00", "0.00", "0.00", figure(cell),
                                                  figure(all - cell)}));
    // Rows are the header, one per class and the totals row, so the not-compared row sits at
    // classes + 2.
    const std::size_t classes = header.size() - 2;
    // The area not compared is an area, not a class: under the totals.
    std::vector<std::string> notCompared(header.size());
    notCompared.front() = "比較対象外";
    notCompared.back() = figure(cell);
    EXPECT_EQ(rows[classes + 2], notCompared);

    // Short metadata rows are filled with empty fields to the table's width.
    const auto padded = [&](std::vector<std::string> fields) {
        fields.resize(header.size());
        return fields;
    };
    // After the not-compared row come the origin heading, both origins, the mesh and one row per
    // reader warning. The file name holding a comma and quotes must come back whole through CSV
    // quoting.
    EXPECT_EQ(std::vector(rows.begin() + static_cast<std::ptrdiff_t>(classes) + 3, rows.end()),
              (std::vector<std::vector<std::string>>{
                  padded({"比較した調査", "年", "データコード", "ファイル"}),
                  padded({"変化前", "2006", "L03-18M", "L03-18M-13-jgd.dat"}),
                  padded({"変化後", "2021", "L03-b-21", "east, \"new\" L03-b-21_5339-jgd2011_GML.zip"}),
                  padded({"1 次メッシュ", "5339"}),
                  padded({"読み込みの注意", "「L03-18M-13-jgd.dat」：一つめ"}),
                  padded({"読み込みの注意", "「L03-b-21_5339-jgd2011_GML.zip」：二つめ, コンマ入り"}),
              }));

    // A .lus file tells neither its year nor a data code.
    LandUseChange lus = NamedChange();
    // An empty data code with year 0 is how a .lus origin looks: the heading falls back to 古い調査,
    // and its row leaves year and code empty.
    lus.olderOrigin = {"", 0, "kyushu.lus"};
    const auto lusRows = ParseCsv(std::string_view(ChangeTableCsv(lus)).substr(3));
    EXPECT_EQ(lusRows.front().front(), "1 次メッシュ 5339　変化前（古い調査）＼変化後（2021年）（ha）");
    // classes + 4 is the older origin's row: after the not-compared row and the origin heading.
    EXPECT_EQ(lusRows[classes + 4], padded({"変化前", "", "", "kyushu.lus"}));
}

// Euclidean distance in RGB. Differences are squared as int before conversion, so a full 255 step
// gives 65025 with no overflow.
double Distance(Rgb a, Rgb b)
{
    const auto d = [](int x, int y) { return static_cast<double>((x - y) * (x - y)); };
    return std::sqrt(d(a.r, b.r) + d(a.g, b.g) + d(a.b, b.b));
}

TEST(ChangeOutputs, UnchangedTintsStandApartFromEveryColourOfTheMap)
{
    const Classification& common = CommonClassification();
    // Colours a cell can show on the map besides the unchanged tints: black for not compared, and
    // each class colour for a changed cell.
    std::vector<Rgb> changed{kBlack};
    for (const LandUseClass& c : common.classes)
        if (c.code != 0)
            changed.push_back(c.color);
    for (const LandUseClass& c : common.classes) {
        if (c.code == 0)
            continue;
        const Rgb tint = UnchangedColor(c.code);
        // Still of its class's hue: the strongest component stays the strongest.
        const auto strongest = [](Rgb x) { return std::max({x.r, x.g, x.b}); };
        // The tint keeps the same component as its class colour strongest, checked on red and
        // green.
        EXPECT_EQ(strongest(tint) == tint.r, strongest(c.color) == c.color.r) << c.name;
        EXPECT_EQ(strongest(tint) == tint.g, strongest(c.color) == c.color.g) << c.name;
        // At least 55 from every full colour and black, and at least 34 from every other class's
        // tint, so an unchanged cell cannot be read as a changed one or as another class.
        for (const Rgb other : changed)
            EXPECT_GE(Distance(tint, other), 55.0) << c.name;
        for (const LandUseClass& d : common.classes) {
            if (d.code != 0 && d.code != c.code) {
                EXPECT_GE(Distance(tint, UnchangedColor(d.code)), 34.0) << c.name << " and " << d.name;
            }
        }
    }
}

TEST(ChangeOutputs, MapShowsNewClassUnchangedTintAndBlackNotCompared)
{
    SurveyedMesh older = Filled(Survey::Of1976, Datum::Tokyo, 1);
    SurveyedMesh newer = Filled(Survey::Of1991, Datum::Tokyo, 1);
    // (3,5) changes from 1 to 7; (3,6) is 5 in both; (3,7) is left as 1 in both; (798,2) has no
    // data in the newer survey.
    At(newer, 3, 5) = 7;
    At(older, 3, 6) = 5;
    At(newer, 3, 6) = 5;
    At(newer, 798, 2) = 0;
    const LandUseChange change = CompareSurveys(older, newer);
    RasterSurface map(800, 800, kBlack);
    PaintChangeMap(change, map);
    // Pixel takes column first, the reverse of At. A changed cell shows its new class at full
    // colour, {255, 0, 0} for code 7.
    EXPECT_EQ(map.Pixel(5, 3), (Rgb{255, 0, 0}));
    EXPECT_EQ(map.Pixel(6, 3), UnchangedColor(5));
    EXPECT_EQ(map.Pixel(7, 3), UnchangedColor(1));
    EXPECT_EQ(map.Pixel(2, 798), kBlack);
}

// Whether the picture holds a square of side `side` all in one colour.
bool HoldsSquareOf(const QImage& image, Rgb color, int side)
{
    for (int y = 0; y + side <= image.height(); ++y)
        for (int x = 0; x + side <= image.width(); ++x) {
            bool whole = true;
            for (int dy = 0; whole && dy < side; ++dy)
                for (int dx = 0; whole && dx < side; ++dx)
                    whole = testing::PixelOf(image, x + dx, y + dy) == color;
            if (whole)
                return true;
        }
    return false;
}

TEST(ChangeOutputs, EveryColourOfTheMapHasASwatchInTheLegend)
{
    const testing::TempDir dir;
    SurveyedMesh older = Filled(Survey::Of1976, Datum::Tokyo, 1);
    SurveyedMesh newer = Filled(Survey::Of2009, Datum::Tokyo, 1);
    older.origin = {"L03-51M", 1976, "L03-51M-13-tky.dat"};
    newer.origin = {"L03-b-21", 2021, "L03-b-21_5339-jgd2011_GML.zip"};
    // Every class of both surveys, in bands of rows, changed in the newer
    // survey in the western half.
    const std::vector<int> olderCodes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const std::vector<int> newerCodes{1, 2, 5, 6, 7, 9, 17, 10, 11, 14, 15, 16};
    // Row 799 keeps code 1 in both surveys, and one of its newer cells is cleared below so that
    // black appears on the map.
    for (int row = 0; row < 799; ++row)
        for (int column = 0; column < kMeshCells; ++column) {
            const auto band = static_cast<std::size_t>(row);
            const int code = olderCodes[band % olderCodes.size()];
            At(older, row, column) = static_cast<std::uint8_t>(code);
            // The eastern half the same class in the newer survey's codes.
            At(newer, row, column) = static_cast<std::uint8_t>(
                column < 400 ? newerCodes[band % newerCodes.size()] : CommonCode(Survey::Of1976, code, GolfCourses::OtherLand));
        }
    At(newer, 799, 0) = 0;
    const LandUseChange change = CompareSurveys(older, newer);
    // dir / "5339" is a prefix; the three file names are built from it as the naming test below
    // shows.
    const ChangeFiles files = ChangeFilesFor(dir / "5339");
    WriteChangeFiles(change, files);

    const QImage map = testing::DecodeImage(files.map);
    const QImage legend = testing::DecodeImage(files.legend);
    ASSERT_FALSE(map.isNull());
    ASSERT_FALSE(legend.isNull());
    EXPECT_GE(legend.width(), 200);
    EXPECT_GE(legend.height(), 300);
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x) {
            const Rgb pixel = testing::PixelOf(map, x, y);
            colours.emplace(pixel.r, pixel.g, pixel.b);
        }
    // Every class, changed and unchanged, and black.
    EXPECT_EQ(colours.size(), 2 * change.classes.size() + 1);
    for (const auto& [r, g, b] : colours) {
        const Rgb colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
        // Each map colour must fill a 15-pixel square somewhere in the legend, taken as its
        // swatch.
        EXPECT_TRUE(HoldsSquareOf(legend, colour, 15)) << colour;
    }
}

TEST(ChangeOutputs, LegendHeadingNamesBothSurveysAndGrowsToHoldThem)
{
    LandUseChange change = NamedChange();
    const RasterSurface legend = DrawChangeLegend(change);
    // The heading is drawn from the names: another year or file name draws
    // another picture, and a long name widens it.
    for (const auto& edit : std::vector<std::function<void(LandUseChange&)>>{
             [](LandUseChange& c) { c.olderOrigin.year = 1997; },
             [](LandUseChange& c) { c.newerOrigin.fileName = "L03-b-16_5339-jgd_GML.zip"; },
             [](LandUseChange& c) { c.olderOrigin.dataCode = "L03-09M"; },
             [](LandUseChange& c) { c.mesh = 5340; },
         }) {
        // Each edit starts from a fresh change and alters one thing the heading is drawn from. The
        // four-iterator std::equal also reports pictures of different sizes as unequal.
        LandUseChange other = NamedChange();
        edit(other);
        const RasterSurface drawn = DrawChangeLegend(other);
        EXPECT_FALSE(std::equal(drawn.Pixels().begin(), drawn.Pixels().end(), legend.Pixels().begin(),
                                legend.Pixels().end()));
    }
    // A 64-character file name must widen the legend beyond the reference picture.
    change.newerOrigin.fileName = std::string(60, 'x') + ".zip";
    EXPECT_GT(DrawChangeLegend(change).Width(), legend.Width());
}

TEST(ChangeOutputs, ANameGivesThePrefixOfTheThreeFiles)
{
    const struct {
        const char* name;
        const char* prefix;
    } cases[] = {
        {"out/5339", "out/5339"},
        {"out/5339.csv", "out/5339"},
        {"out/5339.CSV", "out/5339"},
        {"out/5339.bmp", "out/5339"},
        {"out/5339-table.csv", "out/5339"},
        {"out/5339-map.bmp", "out/5339"},
        {"out/5339-legend.BMP", "out/5339"},
        {"out/5339-table", "out/5339-table"},  // not a name of the three
        {"out/5339.tif", "out/5339.tif"},
        {"out/v1.2", "out/v1.2"},
        {".csv", ".csv"},
        {"out/.csv", "out/.csv"},
        {"out/-map.bmp", "out/-map.bmp"},
    };
    // A .csv or .bmp extension in any letter case is stripped, and then a -table, -map or -legend
    // suffix, but only when that extension was there. Other extensions stay, and a name that is
    // only an extension or only a suffix is kept whole.
    for (const auto& c : cases)
        EXPECT_EQ(ChangeFilesPrefix(c.name), std::filesystem::path(c.prefix)) << c.name;

    // A non-ASCII prefix passes into all three names unchanged.
    const ChangeFiles files = ChangeFilesFor("out/比較");
    EXPECT_EQ(files.map, "out/比較-map.bmp");
    EXPECT_EQ(files.legend, "out/比較-legend.bmp");
    EXPECT_EQ(files.table, "out/比較-table.csv");
}

TEST(ChangeOutputs, ProposedNameFollowsTheMeshAndTheSurveys)
{
    const SurveyOrigin of1976{"L03-51M", 1976, "L03-51M-13-tky.dat"};
    const SurveyOrigin of2021{"L03-b-21", 2021, "L03-b-21_5339-jgd2011_GML.zip"};
    const SurveyOrigin lus{"", 0, "kyushu.lus"};
    // The name is 比較, the mesh, then each survey's year, or a .lus file's stem when its year is 0.
    // With no surveys it is the mesh alone.
    EXPECT_EQ(ProposedChangeName(5339, std::vector{of1976, of2021}), "比較-5339-1976-2021");
    EXPECT_EQ(ProposedChangeName(5133, std::vector{lus, of2021}), "比較-5133-kyushu-2021");
    EXPECT_EQ(ProposedChangeName(5339, std::vector{of1976}), "比較-5339-1976");
    EXPECT_EQ(ProposedChangeName(5339, {}), "比較-5339");
}

}  // namespace
}  // namespace kasumida
