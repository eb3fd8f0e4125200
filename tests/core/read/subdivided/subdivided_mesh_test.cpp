// Subdivided-mesh downloads: the attribute table of every survey's
// shapefile read into one first-level mesh's raster, found in zips and
// folders, checked against the unified text editions and against GDAL's
// own rasterisation of the polygons.

#include "core/read/subdivided/subdivided_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/model/mesh_geometry.h"
#include "tests/core/read/zip/zip_test_support.h"
#include "tests/core/test_support.h"
#include "tools/shapefile_writer.h"
#include "tools/zip_writer.h"

namespace kasumida {
namespace {

using testing::TempDir;
using tools::TextTable;

constexpr const char* kJgd2011Prj =
    "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
constexpr const char* kJgd2000Prj =
    "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// Field names as the files store them.
const std::string kMeshUtf8 = "メッシュ";
const std::string kCodeUtf8 = "土地利用種";
const std::string kMeshCp932 = "\x83\x81\x83\x62\x83\x56\x83\x85";
const std::string kCodeCp932 = "\x93\x79\x92\x6e\x97\x98\x97\x70\x8e\xed";
const std::string kDateCp932 = "\x8e\x42\x89\x65\x94\x4e\x8c\x8e\x93\xfa";

// Row 0 of the raster is the northernmost, so a cell's row counts down from the top. For example,
// At(123, 456) = (799 - 123) * 800 + 456 = 541256 when kMeshCells is 800.
std::size_t At(int south, int west) { return static_cast<std::size_t>(kMeshCells - 1 - south) * kMeshCells + static_cast<std::size_t>(west); }

// The 10-digit code of the cell `south` cells from the southern edge and
// `west` from the western edge of first-level mesh `mesh`.
std::string CellCode(int mesh, int south, int west)
{
    // Each count is split into hundreds, tens and ones, and the south and west digits are
    // interleaved after the mesh. For example, CellCode(5339, 123, 456) gives "5339" then
    // 1,4,2,5,3,6, which is "5339142536".
    std::string code = std::to_string(mesh);
    for (const int digit : {south / 100, west / 100, south % 100 / 10, west % 100 / 10, south % 10, west % 10})
        code += static_cast<char>('0' + digit);
    return code;
}

// Only the .dbf and the first 100 bytes of the .shp (its fixed header, which holds the box) reach
// the reader. prj and cpg stay empty until a test sets them.
ShapefileParts PartsOf(const TextTable& table, std::string name, std::string container = "")
{
    const tools::ShapefileBytes files = tools::WriteCellShapefile(table, 0);
    ShapefileParts parts;
    parts.name = std::move(name);
    parts.containerName = std::move(container);
    parts.dbf.assign(files.dbf.begin(), files.dbf.end());
    // Taking just the header keeps the test independent of the polygon records, which the reader
    // is given no part of.
    parts.header.assign(files.shp.begin(), files.shp.begin() + 100);
    return parts;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Three cells far apart, so that a flip of rows or columns shows.
constexpr int kCells[3][2] = {{0, 0}, {799, 799}, {123, 456}};

// One download's naming, fields and encoding hints, with what the reader should make of them. The
// three codes and values line up with the three cells of kCells in order.
struct Convention {
    const char* label;
    std::string name;
    std::string container;
    std::vector<TextTable::Field> fields;
    std::vector<std::string> codes;  // for the three cells
    std::optional<std::string> prj;
    std::optional<std::string> cpg;
    int year;
    Survey survey;
    Datum datum;
    std::vector<int> values;
};

TEST(SubdividedMesh, ReadsEverySurveysFieldsEncodingsAndNames)
{
    const std::vector<TextTable::Field> letters = {{"L03b_001", 10}, {"L03b_002", 1}};
    const std::vector<TextTable::Field> fields2021 = {{"L03b_001", 10}, {"L03b_002", 4}, {"L03b_003", 8}};
    const std::vector<TextTable::Field> cp932 = {{kMeshCp932, 10}, {kCodeCp932, 4}};
    const std::vector<TextTable::Field> cp932With2016Date = {{kMeshCp932, 10}, {kCodeCp932, 4}, {kDateCp932, 8}};
    const std::vector<TextTable::Field> utf8 = {{kMeshUtf8, 10}, {kCodeUtf8, 4}};
    // Each case varies one hint: the survey year in the name, the container's datum suffix, the
    // field names and their encoding, a .prj or a .cpg. The expected survey, datum and values show
    // which hint decides. For example, "1997" is read as Survey::Of1991, and a name without a
    // datum falls back to Tokyo.
    const Convention cases[] = {
        {"1976", "L03-b-76_5339_LandUseSubdivisionMesh", "L03-b-76_5339_GML", letters, {"1", "8", "F"}, {}, {}, 1976,
         Survey::Of1976, Datum::Tokyo, {1, 8, 15}},
        {"1987", "L03-b-87_5339_LandUseSubdivisionMesh", "L03-b-87_5339_GML", letters, {"7", "B", "E"}, {}, {}, 1987,
         Survey::Of1987, Datum::Tokyo, {7, 11, 14}},
        {"1997", "L03-b-97_5339_LandUseSubdivisionMesh", "", letters, {"G", "A", "2"}, {}, {}, 1997, Survey::Of1991,
         Datum::Tokyo, {16, 10, 2}},
        {"2006 jgd, 0 outside the survey", "L03-b-06_5339-jgd_LandUseSubdivisionMesh", "L03-b-06_5339-jgd_GML",
         letters, {"0", "G", "B"}, {}, {}, 2006, Survey::Of1991, Datum::Jgd2000, {0, 16, 11}},
        {"2006 without a datum in the name", "L03-b-06_5339_LandUseSubdivisionMesh", "", letters, {"5", "9", "F"},
         {}, {}, 2006, Survey::Of1991, Datum::Tokyo, {5, 9, 15}},
        {"2009 UTF-8 with .cpg", "L03-b-09_5339", "L03-b-09_5339-jgd_GML", utf8, {"0100", "0901", "0902"}, {},
         "UTF-8", 2009, Survey::Of2009, Datum::Jgd2000, {1, 9, 17}},
        {"2009 UTF-8 without .cpg", "L03-b-09_5339", "L03-b-09_5339-tky_GML", utf8, {"1100", "1400", "1500"}, {}, {},
         2009, Survey::Of2009, Datum::Tokyo, {11, 14, 15}},
        {"2014 Shift_JIS, .prj", "L03-b-14_5339", "L03-b-14_5339-jgd_GML", cp932, {"1600", "1000", "0700"},
         kJgd2000Prj, {}, 2014, Survey::Of2009, Datum::Jgd2000, {16, 10, 7}},
        {"2014 Shift_JIS, .cpg says so", "L03-b-14_5339", "L03-b-14_5339-jgd_GML", cp932, {"0200", "0500", "0600"},
         {}, "CP932", 2014, Survey::Of2009, Datum::Jgd2000, {2, 5, 6}},
        {"2016 with its photo date, tky", "L03-b-16_5339", "L03-b-16_5339-tky_GML", cp932With2016Date,
         {"0100", "0200", "0902"}, {}, {}, 2016, Survey::Of2009, Datum::Tokyo, {1, 2, 17}},
        {"2021", "L03-b-21_5339", "L03-b-21_5339-jgd2011_GML", fields2021, {"0901", "0902", "1500"}, kJgd2011Prj, {},
         2021, Survey::Of2009, Datum::Jgd2011, {9, 17, 15}},
        {"2021 renamed, fields tell", "landuse", "", fields2021, {"0100", "0100", "0100"}, {}, {}, 2021,
         Survey::Of2009, Datum::Jgd2011, {1, 1, 1}},
        {"numeric field, zeros lost", "L03-b-14_5339", "L03-b-14_5339-jgd_GML", cp932, {"100", "901", "1600"}, {}, {},
         2014, Survey::Of2009, Datum::Jgd2000, {1, 9, 16}},
    };
    for (const Convention& c : cases) {
        SCOPED_TRACE(c.label);
        TextTable table{c.fields, {}};
        for (int i = 0; i < 3; ++i) {
            std::vector<std::string> record = {CellCode(5339, kCells[i][0], kCells[i][1]), c.codes[static_cast<std::size_t>(i)]};
            // The third field, present in the 2016 and 2021 layouts, is filled with a date so
            // every record matches the table's field count.
            if (c.fields.size() == 3)
                record.push_back("20201015");
            table.records.push_back(record);
        }
        ShapefileParts parts = PartsOf(table, c.name, c.container);
        parts.prj = c.prj;
        parts.cpg = c.cpg;
        // A code that reads as 0 still counts as placed, as in the 2006 case {0, 16, 11}, where
        // placed stays 3.
        const SubdividedMesh mesh = ReadSubdividedMesh(parts);
        EXPECT_EQ(mesh.firstLevelMesh, 5339);
        EXPECT_EQ(mesh.year, c.year);
        EXPECT_EQ(mesh.survey, c.survey);
        EXPECT_EQ(mesh.datum, c.datum);
        EXPECT_EQ(mesh.placed, 3u);
        ASSERT_EQ(mesh.cells.size(), std::size_t{kMeshCells * kMeshCells});
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(mesh.cells[At(kCells[i][0], kCells[i][1])], c.values[static_cast<std::size_t>(i)]) << "cell " << i;
        // A placed 0 cannot be told from an untouched cell. So the zeros expected are every other
        // cell plus the placed zeros: 640000 - 3 + 1 in the 2006 jgd case, if kMeshCells is 800.
        EXPECT_EQ(std::count(mesh.cells.begin(), mesh.cells.end(), 0),
                  kMeshCells * kMeshCells - 3 + std::count(c.values.begin(), c.values.end(), 0));
        EXPECT_EQ(mesh.warnings, std::vector<std::string>()) << Joined(mesh.warnings);
    }
}

// What a table of one record with class code `code` gives: the cell's
// value, or nothing and a warning when the code is no class's.
struct ClassCase {
    // The code is written as is into a character field of this width. An empty string tests a
    // blank field, and width 5 tests a code longer than four characters.
    std::string code;
    int width;
    int value;  // -1: skipped
};

TEST(SubdividedMesh, TakesEachClassCodeAsTheLetterWhosePlaceItHolds)
{
    // Single characters read 0 to 9 and then A to G as 10 to 16; anything past G or in lower case
    // is refused. Four-digit codes take their first two digits, except "0902", which becomes 17.
    // "0903", "1700" and a nonzero second pair such as "0150" are refused.
    const ClassCase cases[] = {
        {"0", 1, 0},     {"9", 1, 9},      {"A", 1, 10},     {"G", 1, 16},     {"H", 1, -1},     {"a", 1, -1},
        {"0100", 4, 1},  {"0901", 4, 9},   {"0902", 4, 17},  {"1600", 4, 16},  {"0300", 4, 3},   {"1300", 4, 13},
        {"0903", 4, -1}, {"1700", 4, -1},  {"0150", 4, -1},  {"01a0", 4, -1},  {"", 4, -1},      {"12345", 5, -1},
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE("code \"" + c.code + "\"");
        const TextTable table{{{"L03b_001", 10}, {"L03b_002", c.width}}, {{CellCode(5339, 10, 20), c.code}}};
        const SubdividedMesh mesh = ReadSubdividedMesh(PartsOf(table, "L03-b-21_5339"));
        // A refused code places nothing, and the warning reports the count of such records, here
        // 1.
        if (c.value < 0) {
            EXPECT_EQ(mesh.placed, 0u);
            EXPECT_NE(Joined(mesh.warnings).find("土地利用種別のコードが読めないレコード 1 件"), std::string::npos)
                << Joined(mesh.warnings);
        } else {
            EXPECT_EQ(mesh.placed, 1u);
            EXPECT_EQ(mesh.cells[At(10, 20)], c.value);
            // A code the survey does not define keeps its value, named as
            // unexpected, and is told of: a GIS legend does not list it.
            const bool defined = ClassificationOf(mesh.survey).names[static_cast<std::size_t>(c.value)] !=
                                 UnexpectedCodeName(c.value);
            EXPECT_EQ(Joined(mesh.warnings).find("この調査の区分にない土地利用種別のコードの区画が 1 件") !=
                          std::string::npos,
                      !defined && c.value != 0)
                << Joined(mesh.warnings);
        }
    }
    // This pins the case "0300": code 3 has no class in the 2009 survey, so that case is the one
    // that must warn as undefined while still placing 3.
    EXPECT_EQ(ClassificationOf(Survey::Of2009).names[3], UnexpectedCodeName(3));
}

TEST(SubdividedMesh, SkipsOtherMeshesAndLetsTheLastOfTwinCellsWinWithOneWarningEach)
{
    TextTable table{{{"L03b_001", 10}, {"L03b_002", 4}}, {}};
    // Two records fall in other first-level meshes (5340, 5238). Cell (5,5) comes twice, ending
    // with "0700", and cell (6,6) twice, ending with "1500". Three codes are bad: too short, a
    // south hundreds digit of 8 (row 800 or more), and a non-digit.
    table.records = {
        {CellCode(5339, 5, 5), "0100"},  {CellCode(5340, 5, 5), "0500"},  {CellCode(5238, 1, 1), "0500"},
        {CellCode(5339, 5, 5), "0700"},  {CellCode(5339, 6, 6), "0200"},  {CellCode(5339, 6, 6), "1500"},
        {"53398", "0100"},               {"5339800000", "0100"},          {"533900000x", "0100"},
    };
    const SubdividedMesh mesh = ReadSubdividedMesh(PartsOf(table, "L03-b-21_5339"));
    EXPECT_EQ(mesh.cells[At(5, 5)], 7);
    EXPECT_EQ(mesh.cells[At(6, 6)], 15);
    // Every record of mesh 5339 with a good code counts, twins included, so four records place
    // into two cells.
    EXPECT_EQ(mesh.placed, 4u);
    const std::string warnings = Joined(mesh.warnings);
    EXPECT_EQ(mesh.warnings.size(), 4u) << warnings;  // other meshes, twins, bad codes, the .shp's box
    EXPECT_NE(warnings.find("1 次メッシュ 5339 のものでないメッシュコードのレコード 2 件"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("同じ区画のレコードが 2 件重なっています"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("10 桁の区画の番号でないレコード 3 件"), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(".shp）の範囲"), std::string::npos) << warnings;
}

TEST(SubdividedMesh, ChecksTheShapefilesBoxAgainstTheMeshCodes)
{
    const TextTable table{{{"L03b_001", 10}, {"L03b_002", 4}},
                          {{CellCode(5339, 0, 0), "0100"}, {CellCode(5339, 799, 799), "0100"}}};
    // With the corner cells (0,0) and (799,799) the polygons span the whole mesh, so the untouched
    // header agrees with the codes and gives no warning.
    ShapefileParts parts = PartsOf(table, "L03-b-21_5339");
    EXPECT_EQ(ReadSubdividedMesh(parts).warnings, std::vector<std::string>());

    // The box of the polygons one cell further east than the codes say.
    double east = 0;
    // In a shapefile header the box is four little-endian doubles from byte 36, and byte 52 holds
    // the maximum x.
    std::memcpy(&east, parts.header.data() + 52, sizeof east);
    // One cell is 1/800 of the mesh's width in the header's units.
    east += 1 / 800.0;
    std::memcpy(parts.header.data() + 52, &east, sizeof east);
    EXPECT_NE(Joined(ReadSubdividedMesh(parts).warnings).find("メッシュコードの範囲と合いません"), std::string::npos);

    // A header of the right length but filled with 'x' bytes cannot be parsed. The reader goes on
    // and warns instead of throwing.
    parts.header.assign(100, 'x');
    EXPECT_NE(Joined(ReadSubdividedMesh(parts).warnings).find("ヘッダーが読めない"), std::string::npos);
}

TEST(SubdividedMesh, PrjWinsOverTheNameAndAContradictionWarns)
{
    const TextTable table{{{"L03b_001", 10}, {"L03b_002", 4}}, {{CellCode(5339, 0, 0), "0100"}}};
    ShapefileParts parts = PartsOf(table, "L03-b-21_5339", "L03-b-21_5339-jgd_GML");
    // Clearing the header drops the box check, so the only warning left is about the datum.
    parts.header.clear();
    parts.prj = kJgd2011Prj;
    SubdividedMesh mesh = ReadSubdividedMesh(parts);
    EXPECT_EQ(mesh.datum, Datum::Jgd2011);
    ASSERT_EQ(mesh.warnings.size(), 1u);
    EXPECT_NE(mesh.warnings[0].find("食い違います"), std::string::npos);

    // A .prj the reader does not recognise leaves the datum to the container's "jgd" suffix, and
    // one warning is still given.
    parts.prj = "PROJCS[\"something else\"]";
    mesh = ReadSubdividedMesh(parts);
    EXPECT_EQ(mesh.datum, Datum::Jgd2000);
    ASSERT_EQ(mesh.warnings.size(), 1u);
}

TEST(SubdividedMesh, RefusesTablesOfOtherFieldsNamingThem)
{
    // Neither field name is one the reader knows. The error lists every field name in order so the
    // user can see what the table holds.
    const TextTable table{{{"CODE", 10}, {kCodeCp932, 4}}, {{CellCode(5339, 0, 0), "0100"}}};
    try {
        ReadSubdividedMesh(PartsOf(table, "L03-b-21_5339"));
        FAIL() << "no error";
    } catch (const Error& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("土地利用細分メッシュのものではありません"), std::string::npos) << what;
        EXPECT_NE(what.find("「CODE」、「土地利用種」"), std::string::npos) << what;
    }
}

TEST(SubdividedMesh, TakesNamesInTheOtherEncodingThanTheCpgSaysWithAWarning)
{
    const TextTable table{{{kMeshCp932, 10}, {kCodeCp932, 4}}, {{CellCode(5339, 0, 0), "0500"}}};
    ShapefileParts parts = PartsOf(table, "L03-b-14_5339", "L03-b-14_5339-jgd_GML");
    // The trailing CR LF shows the .cpg is read past its line break. The names are still matched
    // in the encoding the .cpg does not claim.
    parts.cpg = "UTF-8\r\n";
    const SubdividedMesh mesh = ReadSubdividedMesh(parts);
    EXPECT_EQ(mesh.cells[At(0, 0)], 5);
    ASSERT_EQ(mesh.warnings.size(), 1u);
    EXPECT_NE(mesh.warnings[0].find("UTF-8 ではありません"), std::string::npos);
}

TEST(SubdividedMesh, KeepsTheWholeRecordsOfATableCutShort)
{
    TextTable table{{{"L03b_001", 10}, {"L03b_002", 4}}, {}};
    for (int west = 0; west < 10; ++west)
        table.records.push_back({CellCode(5339, 0, west), "0100"});
    ShapefileParts parts = PartsOf(table, "L03-b-21_5339");
    // Without the header no box warning is added, so the only warning is the one about truncation.
    parts.header.clear();
    // Each record is 15 bytes (a deletion flag and the 10- and 4-character fields), so cutting 10
    // bytes removes the one-byte end mark and 9 bytes of the tenth record. Nine whole records
    // remain.
    parts.dbf.resize(parts.dbf.size() - 10);  // the end-of-file mark and part of the last record
    const SubdividedMesh mesh = ReadSubdividedMesh(parts);
    EXPECT_EQ(mesh.placed, 9u);
    ASSERT_EQ(mesh.warnings.size(), 1u);
    EXPECT_NE(mesh.warnings[0].find("途中で切れています"), std::string::npos);

    // None of these sizes holds the whole table header with both field descriptors, so there is no
    // layout to read records by. The reader throws rather than warning.
    for (const std::size_t size : {0, 10, 40}) {
        parts.dbf.resize(size);
        EXPECT_THROW(ReadSubdividedMesh(parts), Error) << size << " bytes";
    }
}

}  // namespace
}  // namespace kasumida
