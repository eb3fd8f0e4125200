// Third-level mesh downloads: the attribute table of every survey read into
// the areas of each class per 1 km cell and the class of the largest area.

#include "core/read/tertiary/tertiary_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/model/mesh_geometry.h"
#include "tests/core/read/tertiary_fixture.h"

namespace kasumida {
namespace {

using namespace kasumida::testing;
using tools::TextTable;

// Maps a cell counted from the south-west to an index in the north-first grid. Worked: At(0, 0) =
// 79 * 80 = 6320, At(79, 79) = 79, and At(12, 45) = 67 * 80 + 45 = 5405.
std::size_t At(int south, int west)
{
    return static_cast<std::size_t>(kTertiaryCells - 1 - south) * kTertiaryCells + static_cast<std::size_t>(west);
}

// Builds the parts the table reader takes: the whole .dbf, and only the first 100 bytes of the
// .shp. That header holds the bounding box that the box test edits.
ShapefileParts PartsOf(const TextTable& table, std::string name, std::string container = "")
{
    const tools::ShapefileBytes files = tools::WriteCellShapefile(table, 0);
    ShapefileParts parts;
    parts.name = std::move(name);
    parts.containerName = std::move(container);
    parts.dbf.assign(files.dbf.begin(), files.dbf.end());
    parts.header.assign(files.shp.begin(), files.shp.begin() + 100);
    return parts;
}

// Joins the warnings one per line, so a failed check prints them all and find can search across
// every message.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Areas that tell the fields apart: field i holds 1000 * (i + 1) m², and
// the field `largest` 900,000 m².
std::vector<std::string> Areas(std::size_t fields, std::size_t largest)
{
    // Worked: Areas(5, 2) gives 1000, 2000, 900000, 4000 and 5000, so only the field at largest
    // can win.
    std::vector<std::string> areas;
    for (std::size_t i = 0; i < fields; ++i)
        areas.push_back(std::to_string(i == largest ? 900000 : 1000 * (i + 1)));
    return areas;
}

// One survey's layout and file names, with the year, survey, datum and data code the reader must
// find from them.
struct SurveyCase {
    const char* label;
    const TertiaryFields* fields;
    std::string name;
    std::string container;
    std::optional<std::string> prj;
    std::optional<std::string> cpg;
    int year;
    Survey survey;
    Datum datum;
    std::string dataCode;
};

TEST(TertiaryTable, ReadsEverySurveysFieldsNamesAndDatums)
{
    // 1997 uses the 1991 fields, and 2006 reads as the 1991 survey, so the fields fix the survey
    // while the name fixes the year. The datum comes from -jgd, -tky, -jgd2011 or a .prj, and
    // these cases read as Tokyo when none is given.
    const SurveyCase cases[] = {
        {"1976", &k1976Tertiary, "L03-a-76_5339_TertiaryLandUseMesh", "L03-a-76_5339_GML", {}, {}, 1976,
         Survey::Of1976, Datum::Tokyo, "L03-a-76"},
        {"1987", &k1987Tertiary, "L03-a-87_5339_TertiaryLandUseMesh", "L03-a-87_5339_GML", {}, {}, 1987,
         Survey::Of1987, Datum::Tokyo, "L03-a-87"},
        {"1991", &k1991Tertiary, "L03-a-91_5339_TertiaryLandUseMesh", "", {}, {}, 1991, Survey::Of1991, Datum::Tokyo,
         "L03-a-91"},
        {"1997", &k1991Tertiary, "L03-a-97_5339_TertiaryLandUseMesh", "L03-a-97_5339_GML", {}, {}, 1997,
         Survey::Of1991, Datum::Tokyo, "L03-a-97"},
        {"2006 jgd", &k2006Tertiary, "L03-a-06_5339-jgd_TertiaryLandUseMesh", "L03-a-06_5339-jgd_GML", {}, {}, 2006,
         Survey::Of1991, Datum::Jgd2000, "L03-a-06"},
        {"2006 without a datum in the name", &k2006Tertiary, "L03-a-06_5339_TertiaryLandUseMesh", "", {}, {}, 2006,
         Survey::Of1991, Datum::Tokyo, "L03-a-06"},
        {"2009 jgd", &k2009Tertiary, "L03-a-09_5339", "L03-a-09_5339-jgd_GML", {}, {}, 2009, Survey::Of2009,
         Datum::Jgd2000, "L03-a-09"},
        {"2014 tky, .cpg says Shift_JIS", &k2009Tertiary, "L03-a-14_5339", "L03-a-14_5339-tky_GML", {}, "CP932", 2014,
         Survey::Of2009, Datum::Tokyo, "L03-a-14"},
        {"2016 .prj without a suffix", &k2009Tertiary, "L03-a-16_5339", "", kJgd2000Prj, {}, 2016, Survey::Of2009,
         Datum::Jgd2000, "L03-a-16"},
        {"2021", &k2021Tertiary, "L03-a-21_5339", "L03-a-21_5339-jgd2011_GML", kJgd2011TertiaryPrj, {}, 2021,
         Survey::Of2009, Datum::Jgd2011, "L03-a-21"},
        {"1976 renamed: its fields tell", &k1976Tertiary, "landuse", "", {}, {}, 1976, Survey::Of1976, Datum::Tokyo,
         "L03-a-76"},
    };
    for (const SurveyCase& c : cases) {
        SCOPED_TRACE(c.label);
        const TertiaryFields& fields = *c.fields;
        // Three cells far apart, so that a flip of rows or columns shows,
        // each with another field largest.
        const std::vector<TertiaryCell> cells = {{TertiaryCode(5339, 0, 0), Areas(fields.areas.size(), 0)},
                                                 {TertiaryCode(5339, 79, 79), Areas(fields.areas.size(), 4)},
                                                 {TertiaryCode(5339, 12, 45), Areas(fields.areas.size(), 9)}};
        // The .prj and .cpg are set after building, because PartsOf sets neither of them.
        ShapefileParts parts = PartsOf(TertiaryTable(fields, cells), c.name, c.container);
        parts.prj = c.prj;
        parts.cpg = c.cpg;
        const TertiaryMesh mesh = ReadTertiaryMesh(parts);
        // Every plainly named survey must read without a single warning.
        EXPECT_EQ(mesh.warnings, std::vector<std::string>()) << Joined(mesh.warnings);
        EXPECT_EQ(mesh.firstLevelMesh, 5339);
        EXPECT_EQ(mesh.year, c.year);
        EXPECT_EQ(mesh.survey, c.survey);
        EXPECT_EQ(mesh.datum, c.datum);
        // The data code is derived from the year alone, so the renamed 1976 file still gets
        // L03-a-76.
        EXPECT_EQ(TertiaryDataCode(mesh.year), c.dataCode);
        EXPECT_EQ(mesh.placed, 3u);
        ASSERT_EQ(mesh.fields.size(), fields.areas.size());
        for (std::size_t i = 0; i < fields.areas.size(); ++i) {
            EXPECT_EQ(mesh.fields[i].name, fields.classes[i]) << "field " << i;
            EXPECT_EQ(mesh.fields[i].value, fields.values[i]) << "field " << i;
        }
        ASSERT_EQ(mesh.areas.size(), fields.areas.size());
        ASSERT_EQ(mesh.values.size(), std::size_t{kTertiaryCells * kTertiaryCells});
        const int spots[3][2] = {{0, 0}, {79, 79}, {12, 45}};
        const std::size_t largest[3] = {0, 4, 9};
        for (int k = 0; k < 3; ++k) {
            const std::size_t at = At(spots[k][0], spots[k][1]);
            for (std::size_t i = 0; i < fields.areas.size(); ++i)
                EXPECT_EQ(mesh.areas[i][at], i == largest[k] ? 900000u : 1000 * (i + 1)) << "cell " << k;
            EXPECT_EQ(mesh.values[at], fields.values[largest[k]]) << "cell " << k;
        }
        // All cells but the three placed ones are 0. A placed cell adds to the count only when its
        // largest class has value 0. Only cells 0 and 2 are allowed for, so field 4's class must
        // be non-zero in every layout.
        EXPECT_EQ(std::count(mesh.values.begin(), mesh.values.end(), 0), kTertiaryCells * kTertiaryCells - 3 +
                                                                             (fields.values[largest[0]] == 0) +
                                                                             (fields.values[largest[2]] == 0));
    }
}

TEST(TertiaryTable, NamesEachAreaFieldAsTheFileDoesInItsOrder)
{
    // UTF-8 names (those of more than eleven bytes cut there), in another order.
    TertiaryFields shuffled{"メッシュ", {"ゴルフ場", "田", "他農用地", "森林", "荒地", "建物用地", "道路", "鉄道", "他用地",
                                         "河川湖沼", "海浜", "海水域"}, {}, {}};
    // 5 m² goes to the first field and 7 m² to the second. The second is larger, so the cell takes
    // its value 1.
    const TextTable table = TertiaryTable(shuffled, {{TertiaryCode(5339, 0, 0), {"5", "7"}}});
    ShapefileParts parts = PartsOf(table, "L03-a-09_5339");
    parts.cpg = "UTF-8";
    // Classes and values follow each field's name, not its position, which is why the moved
    // golf-course field keeps value 16.
    const TertiaryMesh mesh = ReadTertiaryMesh(parts);
    ASSERT_EQ(mesh.fields.size(), 12u);
    EXPECT_EQ(mesh.fields[0].name, "ゴルフ場");
    EXPECT_EQ(mesh.fields[0].value, 16);
    EXPECT_EQ(mesh.fields[1].name, "田");
    EXPECT_EQ(mesh.fields[1].field, "田");
    EXPECT_EQ(mesh.fields[11].name, "海水域");
    EXPECT_EQ(mesh.areas[0][At(0, 0)], 5u);
    EXPECT_EQ(mesh.areas[1][At(0, 0)], 7u);
    EXPECT_EQ(mesh.values[At(0, 0)], 1);
}

// What a cell of these areas, in the 2006 fields (解析範囲外 last) or the
// 2009 ones, is coloured as.
struct Dominance {
    const char* label;
    const TertiaryFields* fields;
    std::vector<std::string> areas;
    int value;
};

TEST(TertiaryTable, ColoursACellByItsLargestClassTiesGoingToTheLowerValue)
{
    // Worked: fields 2 and 9 tie at 400 m², and value 5 wins as the lower. In the 2009 tie at 300
    // m², the later field wins because its value 10 is lower. The last 2006 field gives 0 whenever
    // it is largest or tied. 100.4 and 100.6 round to 100 and 101, so value 2 wins.
    const Dominance cases[] = {
        {"one class", &k2006Tertiary, {"0", "0", "1000000"}, 5},
        {"a tie goes to the lower value", &k2006Tertiary, {"0", "0", "400", "0", "0", "0", "0", "0", "0", "400"}, 5},
        {"the lower value, not the earlier field", &k2009Tertiary, {"0", "0", "0", "0", "0", "0", "300", "300"}, 10},
        {"outside the survey largest", &k2006Tertiary,
         {"10", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "999990"}, 0},
        {"outside the survey in a tie", &k2006Tertiary, {"500", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "500"}, 0},
        {"no area at all", &k2006Tertiary, {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, 0},
        {"a road and a railway tie", &k2009Tertiary, {"0", "0", "0", "0", "0", "250", "250"}, 9},
        {"the railway largest", &k2009Tertiary, {"0", "0", "0", "0", "0", "250", "251"}, 17},
        {"decimals rounded before they are compared", &k2006Tertiary, {"100.4", "100.6"}, 2},
    };
    for (const Dominance& c : cases) {
        SCOPED_TRACE(c.label);
        const TertiaryMesh mesh = ReadTertiaryMesh(PartsOf(
            TertiaryTable(*c.fields, {{TertiaryCode(5339, 40, 3), c.areas}}),
            c.fields == &k2006Tertiary ? "L03-a-06_5339-jgd_TertiaryLandUseMesh" : "L03-a-16_5339"));
        EXPECT_EQ(mesh.values[At(40, 3)], c.value);
        // A cell with no record stays 0. (3, 40) is also the transpose of (40, 3), so a swap of
        // rows and columns fails here.
        EXPECT_EQ(mesh.values[At(3, 40)], 0) << "a cell without a record";
    }
}

struct AreaCase {
    std::string stored;
    bool numeric;
    long long area;  // -1: unreadable, stored as 0 with a warning
};

TEST(TertiaryTable, TakesAreasAsNumbersOrTextRoundingDecimals)
{
    // Areas round half up. Text may have spaces around the number, a plus sign or an exponent.
    // 4294967295 still fits a 32-bit area but 4294967296 does not. Negatives, commas, inner
    // spaces, nan, inf, empty text and a bare point are all unreadable.
    const AreaCase cases[] = {
        {"1000000", true, 1000000},  {"1234.5", true, 1235},       {"1234.49", true, 1234},
        {"0.000000", true, 0},       {"  817 ", false, 817},       {"4294967295", false, 4294967295},
        {"1.5e3", false, 1500},      {"+12", false, 12},           {"4294967296", false, -1},
        {"-5", true, -1},            {"-0.4", true, -1},           {"abc", false, -1},
        {"", false, -1},             {"12 34", false, -1},         {"1,000", false, -1},
        {"nan", false, -1},          {"inf", false, -1},           {"12345678", false, 12345678},
        {"1234567.5", true, 1234568}, {"9999999.9", false, 10000000}, {"0.5", false, 1},
        {"5  ", false, 5},           {"5 0", false, -1},           {"5.5.5", true, -1},
        {".5", false, 1},            {".", false, -1},             {"0000012", true, 12},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE("\"" + c.stored + "\"");
        // The cell has 3 m² in the first field and the case's text in the second, and c.numeric
        // picks how the area fields are stored.
        const TextTable table =
            TertiaryTable(k2021Tertiary, {{TertiaryCode(5339, 7, 8), {"3", c.stored}}}, c.numeric);
        const TertiaryMesh mesh = ReadTertiaryMesh(PartsOf(table, "L03-a-21_5339"));
        const bool readable = c.area >= 0;
        EXPECT_EQ(mesh.areas[1][At(7, 8)], readable ? static_cast<std::uint32_t>(c.area) : 0u);
        // Worked: "0.5" reads as 1, which is not above 3, so the first field wins with value 1. "
        // 817 " lets the second field win with value 2. An unreadable area counts as 0 and loses.
        EXPECT_EQ(mesh.values[At(7, 8)], readable && c.area > 3 ? 2 : 1);
        // The warning must name the second field's class as the example of the unreadable area.
        EXPECT_EQ(Joined(mesh.warnings).find("面積が読めないか負の値の項目が 1 件あります（例: 「その他の農用地」の「") !=
                      std::string::npos,
                  !readable)
            << Joined(mesh.warnings);
    }
}

TEST(TertiaryTable, SkipsOtherMeshesAndBadCodesAndLetsTheLastOfTwinCellsWin)
{
    // Only the two records for (5, 5) of 5339 are placed. 5340 and 5238 belong to other meshes,
    // the last four codes are invalid, and the later twin replaces the earlier one.
    const TextTable table = TertiaryTable(k2021Tertiary, {
                                                             {TertiaryCode(5339, 5, 5), {"100"}},
                                                             {TertiaryCode(5340, 5, 5), {"100"}},
                                                             {TertiaryCode(5238, 1, 1), {"100"}},
                                                             {TertiaryCode(5339, 5, 5), {"0", "100"}},
                                                             {"5339", {"100"}},
                                                             {"53398000", {"100"}},
                                                             {"5339000x", {"100"}},
                                                             {"533900-0", {"100"}},
                                                         });
    const TertiaryMesh mesh = ReadTertiaryMesh(PartsOf(table, "L03-a-21_5339"));
    // The twin's {"0", "100"} replaced the first record's {"100"}, so the second field wins and
    // the first field's area is 0.
    EXPECT_EQ(mesh.values[At(5, 5)], 2);
    EXPECT_EQ(mesh.areas[0][At(5, 5)], 0u);
    // placed counts the twin as well, so it is 2 even though only one cell holds data.
    EXPECT_EQ(mesh.placed, 2u);
    const std::string warnings = Joined(mesh.warnings);
    EXPECT_EQ(mesh.warnings.size(), 4u) << warnings;  // other meshes, twins, bad codes, the .shp's box
    EXPECT_NE(warnings.find("1 次メッシュ 5339 のものでないメッシュコードのレコード 2 件を飛ばしました（例: 5238）"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("同じ区画のレコードが 1 件重なっています。後のレコードを使いました。"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("メッシュコードが 8 桁の 3 次メッシュの番号でないレコード 4 件を飛ばしました。"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find(".shp）の範囲"), std::string::npos) << warnings;
}

TEST(TertiaryTable, ChecksTheShapefilesBoxAgainstTheMeshCodes)
{
    const TextTable table = TertiaryTable(
        k1991Tertiary, {{TertiaryCode(5339, 0, 0), {"1"}}, {TertiaryCode(5339, 79, 79), {"1"}}});
    // Codes at the two far corners span the whole mesh, which matches the written box, so no
    // warning is given.
    ShapefileParts parts = PartsOf(table, "L03-a-97_5339_TertiaryLandUseMesh");
    EXPECT_EQ(ReadTertiaryMesh(parts).warnings, std::vector<std::string>());

    // The polygons' box one 100 m cell further north than the codes say.
    double north = 0;
    // The northern bound sits at byte 60 of the .shp header. Adding 1/1200 degree to it must raise
    // the range warning.
    std::memcpy(&north, parts.header.data() + 60, sizeof north);
    north += 1 / 1200.0;
    std::memcpy(parts.header.data() + 60, &north, sizeof north);
    EXPECT_NE(Joined(ReadTertiaryMesh(parts).warnings).find("メッシュコードの範囲と合いません"), std::string::npos);
}

TEST(TertiaryTable, TellsSurveysOfTheSameFieldsByTheNameAndGuessesWithAWarning)
{
    // Only the last of the twelve fields is non-zero, so the value read is that field's class in
    // whichever survey is chosen.
    const std::vector<TertiaryCell> cells = {{TertiaryCode(5339, 0, 0), {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "7"}}};
    // Worked: the last field is 15 under 1987, 0 under 2006 and 16 under 2021. A guessed survey
    // leaves the year at 0, and a JGD2011 .prj tips the guess to 2021.
    const struct {
        const char* label;
        std::string name;
        std::optional<std::string> prj;
        int year;
        Survey survey;
        int value;  // of the last field's class, here the largest
        const char* warning;
    } cases[] = {
        {"1987 by its name", "L03-a-87_5339_TertiaryLandUseMesh", {}, 1987, Survey::Of1987, 15, nullptr},
        {"2006 by its name", "L03-a-06_5339_TertiaryLandUseMesh", {}, 2006, Survey::Of1991, 0, nullptr},
        {"2021 by its name", "L03-a-21_5339", {}, 2021, Survey::Of2009, 16, nullptr},
        {"renamed, JGD2011: 2021", "landuse", kJgd2011TertiaryPrj, 0, Survey::Of2009, 16,
         "ファイル名から調査年が分かりません。項目の並びは 1987・2006・2021 年の調査に共通なので、2021 年の区分で読みました。"},
        {"renamed: 2006", "landuse", {}, 0, Survey::Of1991, 0,
         "ファイル名から調査年が分かりません。項目の並びは 1987・2006・2021 年の調査に共通なので、2006 年の区分で読みました。"},
        {"a year of other fields", "L03-a-97_5339_TertiaryLandUseMesh", {}, 0, Survey::Of1991, 0,
         "ファイル名の調査年が、属性テーブルの項目の調査のどれでもありません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case uses the 2021 fields, and only the name and the .prj differ.
        ShapefileParts parts = PartsOf(TertiaryTable(k2021Tertiary, cells), c.name);
        parts.prj = c.prj;
        const TertiaryMesh mesh = ReadTertiaryMesh(parts);
        EXPECT_EQ(mesh.year, c.year);
        EXPECT_EQ(mesh.survey, c.survey);
        EXPECT_EQ(mesh.values[At(0, 0)], c.value);
        if (c.warning == nullptr)
            EXPECT_EQ(mesh.warnings, std::vector<std::string>());
        else
            EXPECT_NE(Joined(mesh.warnings).find(c.warning), std::string::npos) << Joined(mesh.warnings);
    }

    // Fields only one survey has win over a name of another.
    const TertiaryMesh mesh = ReadTertiaryMesh(
        PartsOf(TertiaryTable(k1976Tertiary, {{TertiaryCode(5339, 0, 0), {"1"}}}), "L03-a-16_5339"));
    // Fields that only one survey has, here the 1976 ones under a 2016 name, decide the year and
    // survey, and the mismatch is warned about.
    EXPECT_EQ(mesh.year, 1976);
    EXPECT_EQ(mesh.survey, Survey::Of1976);
    EXPECT_NE(Joined(mesh.warnings).find("ファイル名は 2016 年の調査ですが、属性テーブルの項目は 1976 年の調査のものです。"),
              std::string::npos)
        << Joined(mesh.warnings);
}

TEST(TertiaryTable, RefusesOtherLayoutsNamingTheirFields)
{
    // Each layout that matches no survey throws an Error listing the table's fields, so the
    // message is searched for one of those fields.
    const struct {
        TertiaryFields layout;
        const char* named;  // a field the message names
    } cases[] = {
        {{"L03a_001", Numbered(2, 14), {}, {}}, "「L03a_014」"},  // one field more than 1987, 2006 and 2021
        {{"L03a_001", Numbered(2, 11), {}, {}}, "「L03a_011」"},  // one field fewer than 1991
        {{"CODE", Numbered(2, 13), {}, {}}, "「CODE」"},
        {{"\x83\x81\x83\x62\x83\x56\x83\x85", {"\x93\x63", "\x90\x58\x97\xd1"}, {}, {}}, "「森林」"},
    };
    for (const auto& [layout, named] : cases) {
        SCOPED_TRACE(named);
        // ADD_FAILURE runs only if the read returns, which an unknown layout must not do.
        try {
            ReadTertiaryMesh(PartsOf(TertiaryTable(layout, {{TertiaryCode(5339, 0, 0), {"1"}}}), "L03-a-21_5339"));
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("属性テーブル（.dbf）の項目が、土地利用3次メッシュのものではありません。\r項目: 「"),
                      std::string::npos)
                << what;
            EXPECT_NE(what.find(named), std::string::npos) << what;
        }
    }
}

TEST(TertiaryTable, KeepsTheWholeRecordsOfATableCutShort)
{
    std::vector<TertiaryCell> cells;
    for (int west = 0; west < 10; ++west)
        cells.push_back({TertiaryCode(5339, 0, west), {"1"}});
    ShapefileParts parts = PartsOf(TertiaryTable(k1991Tertiary, cells), "L03-a-91_5339_TertiaryLandUseMesh");
    // With an empty header no box warning arises, so the truncation warning is the only one.
    parts.header.clear();
    // Cutting 10 bytes leaves the last record incomplete, while the nine whole records before it
    // are still placed.
    parts.dbf.resize(parts.dbf.size() - 10);
    const TertiaryMesh mesh = ReadTertiaryMesh(parts);
    EXPECT_EQ(mesh.placed, 9u);
    ASSERT_EQ(mesh.warnings.size(), 1u);
    EXPECT_NE(mesh.warnings[0].find("途中で切れています"), std::string::npos);
    // 0, 10 and 40 bytes cannot hold even the table's header and field descriptors, so the read
    // throws rather than warns.
    for (const std::size_t size : {0, 10, 40}) {
        parts.dbf.resize(size);
        EXPECT_THROW(ReadTertiaryMesh(parts), Error) << size << " bytes";
    }
}

}  // namespace
}  // namespace kasumida
