// Third-level mesh downloads through the one reader interface: the zip as
// downloaded and the shapefile inside describe and read the same 80 x 80
// mesh; what is missing or foreign is said alike whichever is chosen.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/error.h"
#include "core/model/mesh_geometry.h"
#include "core/read/byte_source.h"
#include "core/read/land_use_reader.h"
#include "core/read/land_use_source.h"
#include "tests/core/read/tertiary_fixture.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using namespace kasumida::testing;

// Two third-level meshes: 4512 mostly forest with some railway, 0000 all
// paddies.
std::vector<TertiaryCell> TwoCells()
{
    return {{TertiaryCode(5339, 41, 52), {"0", "0", "700000.4", "0", "0", "0", "299999.6"}},
            {TertiaryCode(5339, 0, 0), {"1000000"}}};
}

// Each test gets a new fixture, so its scratch folder and the files Download writes there never
// meet another test's.
class TertiaryReaderTest : public ::testing::Test {
protected:
    // The 2016 download of mesh 5339 unpacked in dir/<zip's name>, and the zip.
    fs::path Download(const tools::TextTable& table)
    {
        // The stem carries -jgd, while the shapefile inside drops that suffix, so the zip and the
        // unpacked files must still come to the same name and datum.
        const std::string stem = "L03-a-16_5339-jgd_GML";
        fs::create_directories(dir / stem);
        WriteTertiaryShapefile(dir / stem, "L03-a-16_5339", table);
        // The zip holds the same table under stem/, so the zip and the unpacked folder hold one
        // and the same data.
        WriteBytes(dir / (stem + ".zip"), TertiaryZip(stem, "L03-a-16_5339", table));
        return dir / (stem + ".zip");
    }

    TempDir scratch;
    // Declared after scratch so that scratch exists when this is initialised from it.
    fs::path dir = scratch.Path();
};

TEST_F(TertiaryReaderTest, TheZipAndItsShapefileDescribeAndReadTheSameMesh)
{
    const fs::path zip = Download(TertiaryTable(k2009Tertiary, TwoCells()));
    const fs::path folder = dir / "L03-a-16_5339-jgd_GML";
    // The zip, the .shp and the .dbf are each a way in to the same download, and every check below
    // must hold for all three.
    for (const fs::path& source : {zip, folder / "L03-a-16_5339.shp", folder / "L03-a-16_5339.dbf"}) {
        SCOPED_TRACE(source.string());
        const SourceDescription description = DescribeSource(source);
        ASSERT_EQ(description.verdict, SourceVerdict::LandUse) << description.reason;
        ASSERT_EQ(description.files.size(), 1u);
        const LandUseFile& file = description.files[0];
        const LandUseDescription& found = file.description;
        EXPECT_EQ(found.format, "TERTIARY_MESH");
        EXPECT_EQ(found.edition, "土地利用3次メッシュ");
        EXPECT_EQ(found.dataCode, "L03-a-16");
        EXPECT_EQ(found.year, 2016);
        EXPECT_EQ(found.survey, Survey::Of2009);
        // Every source reads as JGD2000, because the zip's name and the folder holding the
        // shapefile both end in -jgd_GML.
        EXPECT_EQ(found.datum, Datum::Jgd2000);
        EXPECT_EQ(found.cells, kTertiaryCells);
        // Records are counted per first-level mesh, and both cells lie in 5339.
        EXPECT_EQ(found.meshes, (std::map<int, std::uint64_t>{{5339, 2}}));
        ASSERT_EQ(found.areaFields.size(), 12u);
        EXPECT_EQ(found.areaFields[6].field, "鉄道");
        EXPECT_EQ(found.areaFields[6].name, "鉄道");
        EXPECT_EQ(found.areaFields[6].value, kRailwayCode);
        EXPECT_EQ(found.warnings, std::vector<std::string>());
        // The proposed name drops the zip's -jgd_GML and is the stem for the other two, so all
        // three sources give the same name.
        EXPECT_EQ(ProposedMapName(PathText(source.filename()), file, 5339).Whole(), "L03-a-16_5339");

        const std::optional<MeshRead> read = ReadSourceMesh(source, file.entry, 5339, {});
        ASSERT_TRUE(read);
        EXPECT_EQ(read->cells, kTertiaryCells);
        EXPECT_EQ(read->survey, Survey::Of2009);
        EXPECT_EQ(read->placed, 2u);
        // The grid is 80 by 80 cells of one first-level mesh, stored row by row from the north.
        ASSERT_EQ(read->values.size(), 6400u);
        ASSERT_EQ(read->areas.size(), 12u);
        // Row 0 is the north: mesh 4512 lies 41 rows up, 52 columns east.
        const std::size_t forest = static_cast<std::size_t>(79 - 41) * 80 + 52, paddy = 79 * 80;
        EXPECT_EQ(read->values[forest], 5);
        EXPECT_EQ(read->values[paddy], 1);
        EXPECT_EQ(std::count(read->values.begin(), read->values.end(), 0), 6398);
        // 700000.4 and 299999.6 are rounded to whole square metres before they are stored.
        EXPECT_EQ(read->areas[2][forest], 700000u);
        EXPECT_EQ(read->areas[6][forest], 300000u);
        EXPECT_EQ(read->areas[0][paddy], 1000000u);
        // Asking for a first-level mesh the source does not hold throws rather than returning an
        // empty read.
        EXPECT_THROW(ReadSourceMesh(source, file.entry, 5340, {}), Error);
    }

    // A map is proposed under the survey and the mesh, whatever the shapefile is called.
    WriteTertiaryShapefile(dir, "L03-a-76_5339_TertiaryLandUseMesh",
                           TertiaryTable(k1976Tertiary, {{TertiaryCode(5339, 0, 0), {"1"}}}));
    // The 1976 survey's name has _TertiaryLandUseMesh after the mesh number, and the proposed name
    // drops it.
    const SourceDescription older = DescribeSource(dir / "L03-a-76_5339_TertiaryLandUseMesh.shp");
    ASSERT_EQ(older.verdict, SourceVerdict::LandUse) << older.reason;
    EXPECT_EQ(ProposedMapName("L03-a-76_5339_TertiaryLandUseMesh.shp", older.files[0], 5339).Whole(), "L03-a-76_5339");
}

TEST_F(TertiaryReaderTest, AShapefileChosenByItselfIsRefusedAsItsZipIs)
{
    // Without its table, and with a table of other fields.
    const tools::TextTable foreign{{{"CODE", 8}, {"AREA", 10}}, {{TertiaryCode(5339, 0, 0), "1"}}};
    for (const bool withTable : {false, true}) {
        SCOPED_TRACE(withTable ? "a foreign table" : "no table");
        // Download writes the folder and the zip afresh on each pass, so the second pass restores
        // the .dbf that the first pass removed.
        const fs::path zip = Download(foreign);
        const fs::path shp = dir / "L03-a-16_5339-jgd_GML" / "L03-a-16_5339.shp";
        // Without the table, the .dbf is removed from the folder and the zip is rewritten with
        // only the .shp and .shx.
        if (!withTable) {
            fs::remove(shp.parent_path() / "L03-a-16_5339.dbf");
            const tools::ShapefileBytes bytes = tools::WriteCellShapefile(foreign, 0);
            WriteBytes(zip, tools::WriteZip({{"L03-a-16_5339-jgd_GML/L03-a-16_5339.shp", bytes.shp},
                                             {"L03-a-16_5339-jgd_GML/L03-a-16_5339.shx", bytes.shx}}));
        }
        const SourceDescription fromZip = DescribeSource(zip), fromShp = DescribeSource(shp);
        EXPECT_EQ(fromZip.verdict, SourceVerdict::Unreadable);
        EXPECT_EQ(fromShp.verdict, SourceVerdict::Unreadable);
        // Both sources must give the same reason, so a change to one path's message has to be made
        // in the other as well.
        EXPECT_EQ(fromShp.reason, fromZip.reason);
        EXPECT_NE(fromShp.reason.find(withTable ? "土地利用3次メッシュのものではありません。\r項目: 「CODE」、「AREA」"
                                                : "属性テーブル（L03-a-16_5339.dbf）がありません"),
                  std::string::npos)
            << fromShp.reason;
    }
}

TEST_F(TertiaryReaderTest, AZipOfTheEditionInAnotherFormIsNamedWithWhatItHolds)
{
    // Each zip holds a metadata file and one other-format file but no shapefile. The .geojson's
    // year differs from the folder's, and the message still names the held file as it is.
    for (const char* held : {"L03-a-16_5339.gml", "L03-a-21_5339.geojson"}) {
        SCOPED_TRACE(held);
        WriteBytes(dir / "download.zip",
                   tools::WriteZip({{std::string("L03-a-16_5339-jgd_GML/") + held, "<gml/>"},
                                    {"L03-a-16_5339-jgd_GML/KS-META-L03-a-16_5339.xml", "<meta/>"}}));
        const SourceDescription description = DescribeSource(dir / "download.zip");
        // A zip with no shapefile gets its own verdict rather than Unreadable, with a message that
        // names the format it holds.
        EXPECT_EQ(description.verdict, SourceVerdict::ZipWithoutLandUse);
        EXPECT_EQ(description.reason,
                  std::string("ZIPファイルの中の土地利用3次メッシュは、") +
                      (std::string(held).ends_with(".gml") ? "GML" : "GeoJSON") + " ファイル「" + held +
                      "」だけです。\rこのプログラムはシェープファイル（.shp と .dbf）を読みます。"
                      "シェープファイルの入ったファイルをダウンロードしてください。");
    }
}

TEST(TertiaryFormat, ADownloadsNameOrItsTableClaimsAShapefile)
{
    // Only four head bytes are given for the .shp cases, so the name must decide. The .dbf cases
    // carry whole tables under a name that says nothing.
    const std::string shpHead("\0\0\x27\x0A", 4);
    const tools::ShapefileBytes numbered =
        tools::WriteCellShapefile(TertiaryTable(k1976Tertiary, {{TertiaryCode(5339, 0, 0), {"1"}}}), 0);
    const tools::ShapefileBytes named =
        tools::WriteCellShapefile(TertiaryTable(k2009Tertiary, {{TertiaryCode(5339, 0, 0), {"1"}}}), 0);
    struct Case {
        std::string head;
        const char* name;
        const char* format;  // nullptr: none
    };
    // The same head under a .shx name is refused, and so is text under a .gml name. Both table
    // layouts are recognised whatever the file is called.
    const Case cases[] = {
        {shpHead, "L03-a-76_5339_TertiaryLandUseMesh.shp", "TERTIARY_MESH"},
        {shpHead, "L03-a-16_5339.shp", "TERTIARY_MESH"},
        {shpHead, "L03-a-16_5339.shx", nullptr},
        {numbered.dbf, "renamed.dbf", "TERTIARY_MESH"},
        {named.dbf, "renamed.dbf", "TERTIARY_MESH"},
        {"not a table", "L03-a-16_5339.gml", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is wrapped in a memory source under its name, so recognition never reads the
        // disk.
        const auto file = OwnFile(std::shared_ptr<ByteSource>(MemorySource(c.head)), c.name, "", {});
        const LandUseFormat* format = RecogniseFormat(*file);
        EXPECT_EQ(format ? format->name : std::string_view("none"), c.format ? c.format : "none");
    }
}

}  // namespace
}  // namespace kasumida
