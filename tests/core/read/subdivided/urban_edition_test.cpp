// The urban subdivided mesh (L03-b-u) through the one reader interface: the
// downloads of each survey in both field conventions described and read cell
// by cell, and the edition told by the name, by the fields of 2021, or, in a
// renamed file of the older fields, by its codes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/read/land_use_source.h"
#include "tests/core/read/subdivided_fixture.h"
#include "tests/core/test_support.h"
#include "tools/zip_writer.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using namespace kasumida::testing;

// The seventeen codes of LandUseCd-09-u and the cell values they are read as.
const std::map<std::string, int> kUrbanValues = {
    {"0100", 1},  {"0200", 2},  {"0500", 5},  {"0600", 6},  {"0701", 18}, {"0702", 19},
    {"0703", 20}, {"0704", 21}, {"0901", 9},  {"0902", 17}, {"1001", 22}, {"1002", 23},
    {"1003", 24}, {"1100", 11}, {"1400", 14}, {"1500", 15}, {"1600", 16},
};

// The codes come out in the map's key order, so tests that use them get the same order each run.
std::vector<std::string> UrbanCodes()
{
    std::vector<std::string> codes;
    for (const auto& [code, value] : kUrbanValues)
        codes.push_back(code);
    return codes;
}

// The fields of 2009 to 2016 without the photo date (2009, 2014), in
// Shift_JIS and as UTF-8 (as one reader saw them in 2009).
constexpr SubdividedFields kCp932Fields{kShiftJisFields.mesh, kShiftJisFields.code, nullptr, 4};
// The date field is left out (nullptr), matching the years that have no photo date. Width 4 is the
// code field's width.
constexpr SubdividedFields kUtf8Fields{"メッシュ", "土地利用種", nullptr, 4};

constexpr const char* kJgd2000Prj =
    "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Where the cell of a 10-digit code lies in its first-level mesh's raster,
// row 0 the northernmost.
std::size_t At(const std::string& cellCode)
{
    // Digits 4, 6 and 8 are the south hundreds, tens and ones, and 5, 7 and 9 the west ones, as
    // CellCode builds them. For example, "5339142536" gives south 123, west 456 and index 541256.
    const auto digit = [&](std::size_t i) { return static_cast<std::size_t>(cellCode[i] - '0'); };
    const std::size_t south = 100 * digit(4) + 10 * digit(6) + digit(8);
    const std::size_t west = 100 * digit(5) + 10 * digit(7) + digit(9);
    return (799 - south) * 800 + west;
}

// One way an urban download arrives, with the edition description and datum the reader should give
// it.
struct Download {
    const char* label;
    const char* folder;  // as the zip is named, which carries the datum; "" for none
    const char* stem;    // the shapefile's name
    SubdividedFields fields;
    std::optional<std::string> prj;
    int year;
    const char* dataCode;
    Datum datum;
};

TEST(UrbanEdition, EachSurveysDownloadIsReadCellByCellInItsClasses)
{
    // The last two cases have no year in their names. The 2021 fields still give the year, while
    // the codes alone give only the edition, so year is 0 and the data code is "L03-b-u".
    const Download downloads[] = {
        {"2009, UTF-8 names, Tokyo datum", "L03-b-u-09_5339-tky_GML", "L03-b-u-09_5339", kUtf8Fields, {}, 2009,
         "L03-b-u-09", Datum::Tokyo},
        {"2014, Shift_JIS names, .prj", "L03-b-u-14_5339-jgd_GML", "L03-b-u-14_5339", kCp932Fields, kJgd2000Prj, 2014,
         "L03-b-u-14", Datum::Jgd2000},
        {"2016, Shift_JIS names with the photo date", "L03-b-u-16_5339-jgd_GML", "L03-b-u-16_5339",
         kShiftJisFields, {}, 2016, "L03-b-u-16", Datum::Jgd2000},
        {"2021, L03b_u fields, .prj", "L03-b-u-21_5339-jgd2011_GML", "L03-b-u-21_5339", kUrban2021Fields,
         std::string(kJgd2011Prj), 2021, "L03-b-u-21", Datum::Jgd2011},
        {"2021 renamed: the fields tell", "", "landuse", kUrban2021Fields, {}, 2021, "L03-b-u-21", Datum::Jgd2011},
        {"2016 renamed: the codes tell", "downloads-jgd", "landuse", kShiftJisFields, {}, 0, "L03-b-u", Datum::Jgd2000},
    };
    // Every code in cells that tell rows, columns and meshes apart.
    const std::vector<SubdividedCell> cells = PatternedCells("5339", UrbanCodes(), {"0000", "4512", "7799"});
    for (const Download& d : downloads) {
        SCOPED_TRACE(d.label);
        TempDir scratch;
        // An empty folder name writes the shapefile straight into the scratch directory, so no
        // name carries a datum there.
        const fs::path folder = std::string(d.folder).empty() ? scratch.Path() : scratch / d.folder;
        fs::create_directories(folder);
        WriteSubdividedShapefile(folder, d.stem, cells, d.fields, d.prj);
        // The description works from the files alone before any mesh is read, so edition, year and
        // datum must already be settled here.
        const SourceDescription source = DescribeSource(folder / (std::string(d.stem) + ".shp"));
        ASSERT_EQ(source.verdict, SourceVerdict::LandUse) << source.reason;
        ASSERT_EQ(source.files.size(), 1u);
        const LandUseDescription& described = source.files[0].description;
        EXPECT_EQ(described.format, "URBAN_SUBDIVIDED_MESH");
        EXPECT_EQ(described.edition, "都市地域土地利用細分メッシュ");
        EXPECT_EQ(described.survey, Survey::UrbanOf2009);
        EXPECT_EQ(described.year, d.year);
        EXPECT_EQ(described.dataCode, d.dataCode);
        EXPECT_EQ(described.mapStem, d.dataCode);
        EXPECT_EQ(described.datum, d.datum);
        EXPECT_EQ(described.meshes, (std::map<int, std::uint64_t>{{5339, 300}}));
        EXPECT_EQ(described.warnings, std::vector<std::string>()) << Joined(described.warnings);

        const std::optional<MeshRead> read = source.files[0].reader->ReadMesh(5339, {});
        ASSERT_TRUE(read);
        EXPECT_EQ(read->survey, Survey::UrbanOf2009);
        EXPECT_EQ(read->placed, 300u);
        // Every cell the patterns do not reach must stay 0. Comparing the whole raster also
        // catches a value written into a wrong row or column.
        std::vector<std::uint8_t> expected(800 * 800, 0);
        for (const SubdividedCell& cell : cells)
            expected[At(cell.mesh)] = static_cast<std::uint8_t>(kUrbanValues.at(cell.code));
        EXPECT_TRUE(read->values == expected);
        // Each of the seventeen values must appear, so no two urban codes collapse into one class.
        for (const auto& [code, value] : kUrbanValues)
            EXPECT_TRUE(std::find(read->values.begin(), read->values.end(), value) != read->values.end()) << code;
    }
}

TEST(UrbanEdition, ADownloadedZipIsReadAsItsEdition)
{
    TempDir scratch;
    // The zip's name carries the year and the "jgd" datum, like a download's. The shapefile sits
    // inside under a folder of its own stem.
    const fs::path zip = scratch / "L03-b-u-16_5339-jgd_GML.zip";
    const std::vector<SubdividedCell> cells = PatternedCells("5339", UrbanCodes(), {"2323"});
    WriteBytes(zip, SubdividedZip("L03-b-u-16_5339", cells, kCp932Fields));
    const std::optional<MeshRead> read = ReadSourceMesh(zip, "L03-b-u-16_5339/L03-b-u-16_5339.shp", 5339, {});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->survey, Survey::UrbanOf2009);
    EXPECT_EQ(read->placed, 100u);
    EXPECT_EQ(read->warnings, std::vector<std::string>()) << Joined(read->warnings);
    for (const SubdividedCell& cell : cells)
        EXPECT_EQ(read->values[At(cell.mesh)], kUrbanValues.at(cell.code)) << cell.mesh;
}

// Which edition a table is, by what tells it: the name first, then the fields
// of 2021, then the codes; a subdivided-mesh (L03-b) file stays one however
// it is named.
TEST(UrbanEdition, TheEditionIsToldByNameFieldsOrCodes)
{
    // These are the subdivided-mesh codes the tests use. Only "0700" and "1000" are not among the
    // urban table's keys, and "0701"–"0704" and "1001"–"1003" are urban only.
    const std::vector<std::string> subdividedCodes{"0100", "0200", "0500", "0600", "0700", "0901",
                                                   "0902", "1000", "1100", "1400", "1500", "1600"};
    // These codes exist in both editions, so a renamed table of them alone gives no hint of the
    // urban edition.
    const std::vector<std::string> sharedCodes{"0100", "0500", "1100", "1500"};
    // One urban-only code among subdivided ones is not enough to make the table urban. It is
    // reported as a code the survey lacks.
    std::vector<std::string> oneStrayUrbanCode = subdividedCodes;
    oneStrayUrbanCode.push_back("0703");
    const struct {
        const char* label;
        const char* stem;
        SubdividedFields fields;
        std::vector<std::string> codes;
        std::string_view format;
        Survey survey;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"an urban name", "L03-b-u-16_5339", kCp932Fields, sharedCodes, "URBAN_SUBDIVIDED_MESH", Survey::UrbanOf2009,
         nullptr},
        {"a subdivided-mesh name", "L03-b-16_5339", kCp932Fields, subdividedCodes, "SUBDIVIDED_MESH", Survey::Of2009,
         nullptr},
        {"a subdivided-mesh name wins over urban codes", "L03-b-16_5339", kCp932Fields, UrbanCodes(),
         "SUBDIVIDED_MESH", Survey::Of2009, "この調査の区分にない土地利用種別のコードの区画"},
        {"renamed 2021 subdivided mesh", "landuse", k2021Fields, subdividedCodes, "SUBDIVIDED_MESH", Survey::Of2009,
         nullptr},
        {"renamed 2016 subdivided mesh", "landuse", kCp932Fields, subdividedCodes, "SUBDIVIDED_MESH", Survey::Of2009,
         nullptr},
        {"renamed, codes both editions have", "landuse", kCp932Fields, sharedCodes, "SUBDIVIDED_MESH", Survey::Of2009,
         nullptr},
        {"renamed subdivided mesh with a stray urban code", "landuse", kCp932Fields, oneStrayUrbanCode,
         "SUBDIVIDED_MESH", Survey::Of2009, "この調査の区分にない土地利用種別のコードの区画"},
        {"renamed urban mesh", "landuse", kCp932Fields, UrbanCodes(), "URBAN_SUBDIVIDED_MESH", Survey::UrbanOf2009,
         nullptr},
        {"renamed 2021 urban mesh of shared codes", "landuse", kUrban2021Fields, sharedCodes, "URBAN_SUBDIVIDED_MESH",
         Survey::UrbanOf2009, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir scratch;
        // With the name "landuse" and the older fields, only the codes can tell the edition, and
        // codes common to both editions leave it as the subdivided mesh.
        WriteSubdividedShapefile(scratch.Path(), c.stem, PatternedCells("5339", c.codes, {"1111", "2222"}), c.fields);
        const SourceDescription source = DescribeSource(scratch / (std::string(c.stem) + ".shp"));
        ASSERT_EQ(source.verdict, SourceVerdict::LandUse) << source.reason;
        const LandUseDescription& described = source.files[0].description;
        EXPECT_EQ(described.format, c.format);
        EXPECT_EQ(described.survey, c.survey);
        const std::string warnings = Joined(described.warnings);
        if (c.warning == nullptr)
            EXPECT_EQ(warnings, "");
        else
            EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
        // No record of an edition's own codes is passed over as unreadable.
        EXPECT_EQ(warnings.find("読めないレコード"), std::string::npos) << warnings;
    }
}

// What cannot be read is named as the urban edition's.
TEST(UrbanEdition, WhatCannotBeReadIsNamedAsTheUrbanMesh)
{
    TempDir scratch;
    // The fields are named neither way the reader knows, but the file name already marks the urban
    // edition, so the refusal says so.
    WriteSubdividedShapefile(scratch.Path(), "L03-b-u-16_5339", {{"5339000000", "0701"}}, {"MESH", "CODE", nullptr, 4});
    SourceDescription source = DescribeSource(scratch / "L03-b-u-16_5339.shp");
    EXPECT_EQ(source.verdict, SourceVerdict::Unreadable);
    EXPECT_EQ(source.reason, "属性テーブル（.dbf）の項目が、都市地域土地利用細分メッシュのものではありません。\r"
                             "項目: 「MESH」、「CODE」");

    // The zip holds only a GML file under the urban edition's name, so the reader finds that
    // edition but no shapefile to read.
    const fs::path zip = scratch / "L03-b-u-21_5339-jgd2011_GML.zip";
    WriteBytes(zip, tools::WriteZip({{"L03-b-u-21_5339.gml", "<gml/>"}}));
    source = DescribeSource(zip);
    EXPECT_EQ(source.verdict, SourceVerdict::ZipWithoutLandUse);
    EXPECT_NE(source.reason.find("ZIPファイルの中の都市地域土地利用細分メッシュは、GML ファイル「L03-b-u-21_5339.gml」だけです。"),
              std::string::npos)
        << source.reason;
}

}  // namespace
}  // namespace kasumida
