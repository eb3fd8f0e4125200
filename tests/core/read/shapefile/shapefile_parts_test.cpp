// Downloads as they come: the shapefile found in a zip at any depth or beside
// a chosen .shp, bad archives refused with a message, the same raster as the
// survey's unified text edition, and as GDAL's own rasterisation of the
// polygons.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "core/read/land_use_source.h"
#include "core/read/shapefile/shapefile_parts.h"
#include "core/read/subdivided/subdivided_mesh.h"
#include "core/read/unified/unified_index.h"
#include "tests/core/read/zip/zip_test_support.h"
#include "tests/core/test_support.h"
#include "tools/shapefile_writer.h"
#include "tools/zip_writer.h"

namespace kasumida {
namespace {

using testing::TempDir;
using tools::TextTable;
using tools::ZipMember;

// Sample archives are looked up in the directory that holds the file named by KASUMIDA_SAMPLE.
const std::filesystem::path kSamples = std::filesystem::path(KASUMIDA_SAMPLE).parent_path();

// The parts of the shapefile a zip holds (at `bytes`, kept alive by the
// caller): the first file that stands for a shapefile, as the readers take it.
ShapefileParts PartsInZip(const std::string& bytes, std::string_view name)
{
    // This listing exists only to throw on a damaged archive. The files are then listed from a
    // second in-memory source built from the same bytes.
    const auto archive = MemorySource(bytes);
    ListZipEntries(*archive);  // a damaged archive throws as the readers see it
    for (const auto& file : ListSourceFiles(OwnFile(std::shared_ptr<ByteSource>(MemorySource(bytes)), std::string(name), "", {})))
        if (IsShapefileChoice(*file))
            return LoadShapefileParts(*file).value();
    throw Error("no shapefile in the zip");
}

// The same for a file on disk.
ShapefileParts PartsOnDisk(const std::filesystem::path& chosen) { return LoadShapefileParts(*OwnFile(chosen)).value(); }

SubdividedMesh ReadZip(const std::string& bytes, std::string_view name)
{
    // The parts refer to `bytes`, so the caller's string must outlive this call.
    return ReadSubdividedMesh(PartsInZip(bytes, name));
}

// One first-level mesh of a unified text file, as the text reader gives it.
std::vector<std::uint8_t> ReadText(const std::filesystem::path& path, int mesh)
{
    const auto source = OpenFileSource(path);
    const UnifiedIndex index = IndexUnifiedText(*source);
    // A full first-level grid, filled by ReadUnifiedMesh through a fixed-size span of kMeshCells
    // squared bytes.
    std::vector<std::uint8_t> cells(kMeshCells * kMeshCells);
    ReadUnifiedMesh(*source, index, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(cells));
    return cells;
}

// A subdivided-mesh table of letter codes for every cell of every
// third-level mesh of `cells` that has any land, as the portal serves the
// older surveys: cells outside the survey as 0.
TextTable LetterTable(const std::vector<std::uint8_t>& cells, int mesh)
{
    // The code column is 10 wide (four mesh digits plus six interleaved digits), and the class
    // column is one letter wide.
    TextTable table{{{"L03b_001", 10}, {"L03b_002", 1}}, {}};
    // Steps over third-level meshes of 10 x 10 cells, with `south` and `west` counting cells from
    // the south-west corner.
    for (int south = 0; south < kMeshCells; south += 10)
        for (int west = 0; west < kMeshCells; west += 10) {
            bool any = false;
            for (int r = 0; r < 10; ++r)
                for (int c = 0; c < 10; ++c)
                    any |= cells[static_cast<std::size_t>((kMeshCells - 1 - south - r) * kMeshCells + west + c)] != 0;
            // Third-level meshes with no land are left out of the table, as the portal's files
            // leave them out.
            if (!any)
                continue;
            for (int r = 0; r < 10; ++r)
                for (int c = 0; c < 10; ++c) {
                    const int s = south + r;
                    const int w = west + c;
                    std::string code = std::to_string(mesh);
                    // The digits interleave the south and west offsets. For example, s = 123 and w
                    // = 456 with mesh 5339 give 5339 1 4 2 5 3 6, that is "5339142536".
                    for (const int digit : {s / 100, w / 100, s % 100 / 10, w % 100 / 10, s % 10, w % 10})
                        code += static_cast<char>('0' + digit);
                    const int value = cells[static_cast<std::size_t>((kMeshCells - 1 - s) * kMeshCells + w)];
                    // A cell value is written as the character at that index, so 10 becomes 'A'
                    // and 16 becomes 'G'.
                    table.records.push_back({code, std::string(1, "0123456789ABCDEFG"[value])});
                }
        }
    return table;
}

std::vector<ZipMember> Members(const std::string& path, const TextTable& table)
{
    const tools::ShapefileBytes files = tools::WriteCellShapefile(table, 0);
    // Only .shp, .shx and .dbf are packed. With no .prj, the datum has to come from the zip's
    // name.
    return {{path + ".shp", files.shp}, {path + ".shx", files.shx}, {path + ".dbf", files.dbf}};
}

TEST(SubdividedMeshDownload, The1976ZipGivesTheRasterOfItsTextEdition)
{
    const std::string zip = testing::ReadBytes(kSamples / "L03-b-76_5133_GML.zip");
    const SubdividedMesh mesh = ReadZip(zip, "L03-b-76_5133_GML.zip");
    EXPECT_EQ(mesh.survey, Survey::Of1976);
    EXPECT_EQ(mesh.year, 1976);
    EXPECT_EQ(mesh.datum, Datum::Tokyo);
    EXPECT_EQ(mesh.firstLevelMesh, 5133);
    EXPECT_EQ(mesh.placed, 60000u);
    EXPECT_EQ(mesh.warnings, std::vector<std::string>());
    // The same mesh read from the unified text sample must equal the shapefile raster cell for
    // cell.
    EXPECT_TRUE(mesh.cells == ReadText(kSamples / "L03-51M-sample-tky.dat", 5133));
}

TEST(SubdividedMeshDownload, TakesTheShapefilesHeaderFromTheStartOfItsEntry)
{
    // An 8 MB .shp deflated, and the same stored.
    const std::string zip = testing::ReadBytes(kSamples / "L03-b-76_5133_GML.zip");
    const auto source = MemorySource(zip);
    const ShapefileParts parts = PartsInZip(zip, "L03-b-76_5133_GML.zip");
    std::vector<char> shp;
    for (const ZipEntry& entry : ListZipEntries(*source))
        if (entry.name.ends_with(".shp"))
            shp = ExtractZipEntry(*source, entry, 1 << 30);
    // An entry over 1 MiB makes sure the header is taken from the start of a large deflated
    // stream.
    ASSERT_GT(shp.size(), 1u << 20);
    EXPECT_EQ(parts.header, std::vector<char>(shp.begin(), shp.begin() + 100));

    const TempDir dir;
    // Repacks the 2021 download with zip -0, which stores entries uncompressed, so the header is
    // also read from a stored entry.
    ASSERT_EQ(testing::Run("cd " + dir.Path().string() + " && unzip -q " + (kSamples / "L03-b-21_5133-jgd2011_GML.zip").string() +
                           " && zip -q -0 -r stored.zip L03-b-21_5133-jgd2011_GML"),
              0);
    const std::string stored = testing::ReadBytes(dir / "stored.zip");
    const ShapefileParts storedParts = PartsInZip(stored, "L03-b-21_5133-jgd2011_GML.zip");
    const std::string original = testing::ReadBytes(dir / "L03-b-21_5133-jgd2011_GML/L03-b-21_5133.shp");
    EXPECT_EQ(std::string(storedParts.header.begin(), storedParts.header.end()), original.substr(0, 100));
    EXPECT_EQ(ReadSubdividedMesh(storedParts).warnings, std::vector<std::string>());
}

TEST(SubdividedMeshDownload, The2006ZipGivesTheRasterOfItsTextEdition)
{
    const std::vector<std::uint8_t> text = ReadText(kSamples / "L03-18M-sample-jgd.dat", 5133);
    // The text edition's raster is rewritten as a letter-coded shapefile and zipped, then read
    // back. The test passes only if that round trip is lossless.
    const std::string zip =
        tools::WriteZip(Members("L03-b-06_5133-jgd_LandUseSubdivisionMesh", LetterTable(text, 5133)), tools::Packing::Quick);
    // The archive name carries "jgd", which is expected to give Jgd2000. The members carry no
    // .prj.
    const SubdividedMesh mesh = ReadZip(zip, "L03-b-06_5133-jgd_GML.zip");
    EXPECT_EQ(mesh.survey, Survey::Of1991);
    EXPECT_EQ(mesh.datum, Datum::Jgd2000);
    EXPECT_EQ(mesh.warnings, std::vector<std::string>());
    EXPECT_TRUE(mesh.cells == text);
    // Value 16, written as 'G', must occur so that the highest letter code is exercised.
    EXPECT_GT(std::count(text.begin(), text.end(), 16), 0) << "golf courses";
}

TEST(SubdividedMeshDownload, The2021SampleHoldsEveryClassOfItsSurvey)
{
    const SubdividedMesh mesh =
        ReadZip(testing::ReadBytes(kSamples / "L03-b-21_5133-jgd2011_GML.zip"), "L03-b-21_5133-jgd2011_GML.zip");
    EXPECT_EQ(mesh.survey, Survey::Of2009);
    EXPECT_EQ(mesh.year, 2021);
    EXPECT_EQ(mesh.datum, Datum::Jgd2011);
    EXPECT_EQ(mesh.placed, 60000u);
    EXPECT_EQ(mesh.warnings, std::vector<std::string>());
    // Every class of the 2009 classification must appear at least once in the sample.
    for (const LandUseClass& c : ClassificationOf(Survey::Of2009).classes)
        EXPECT_GT(std::count(mesh.cells.begin(), mesh.cells.end(), c.code), 0) << c.name;
    // The same second-level meshes as the 1976 sample, so that the two compare.
    const SubdividedMesh of1976 = ReadZip(testing::ReadBytes(kSamples / "L03-b-76_5133_GML.zip"), "L03-b-76_5133_GML.zip");
    // Only occupancy is compared, not class values, since the two surveys classify differently.
    for (std::size_t i = 0; i < mesh.cells.size(); ++i)
        ASSERT_EQ(mesh.cells[i] != 0, of1976.cells[i] != 0) << "cell " << i;
}

// The polygons burnt by gdal_rasterize, their class codes mapped to cell
// values in SQL: an independent reading of the same files.
std::vector<std::uint8_t> Rasterize(const std::string& shapefile, const std::string& layer, const TempDir& dir)
{
    // The SQL maps one-letter codes to their index in "0123456789ABCDEFG" ('G' gives 16). It maps
    // 0901 to 9 and 0902 to 17, and any other four-digit code to its hundreds, so "0700" gives 7.
    const std::string sql =
        "SELECT CASE WHEN length(L03b_002) = 1 THEN instr('0123456789ABCDEFG', L03b_002) - 1 "
        "WHEN L03b_002 = '0901' THEN 9 WHEN L03b_002 = '0902' THEN 17 "
        "ELSE CAST(L03b_002 AS INTEGER) / 100 END AS v, geometry FROM \\\"" + layer + "\\\"";
    const std::filesystem::path out = dir / (layer + ".raw");
    // The extent 133–134 E by 34–34.667 N is first-level mesh 5133. It is burnt at 800 x 800
    // pixels, each 0 unless a polygon covers it.
    const std::string command = "gdal_rasterize -q -of ENVI -ot Byte -init 0 -te 133 34 134 34.66666666666667 "
                                "-ts 800 800 -dialect SQLite -sql \"" + sql + "\" -a v '" + shapefile + "' '" +
                                out.string() + "'";
    EXPECT_EQ(testing::Run(command), 0) << command;
    const std::string bytes = testing::ReadBytes(out);
    // The raw output has no header, so its bytes compare directly with the reader's cells.
    return {bytes.begin(), bytes.end()};
}

TEST(SubdividedMeshDownload, EqualsGdalRasterizeOfThePolygons)
{
    const TempDir dir;
    const struct {
        const char* zip;
        const char* shp;
        const char* layer;
    } samples[] = {
        {"L03-b-76_5133_GML.zip", "L03-b-76_5133_LandUseSubdivisionMesh.shp", "L03-b-76_5133_LandUseSubdivisionMesh"},
        {"L03-b-21_5133-jgd2011_GML.zip", "L03-b-21_5133-jgd2011_GML/L03-b-21_5133.shp", "L03-b-21_5133"},
    };
    for (const auto& sample : samples) {
        SCOPED_TRACE(sample.zip);
        const std::filesystem::path zip = kSamples / sample.zip;
        const std::vector<std::uint8_t> burnt =
            Rasterize("/vsizip/" + zip.string() + "/" + sample.shp, sample.layer, dir);
        const SubdividedMesh mesh = ReadZip(testing::ReadBytes(zip), sample.zip);
        ASSERT_EQ(burnt.size(), mesh.cells.size());
        EXPECT_TRUE(burnt == mesh.cells);
    }
}

TEST(SubdividedMeshDownload, FindsTheShapefileAtAnyDepthAndBesideAChosenFile)
{
    // Two records: the south-west cell (offsets 0, 0) coded 0700, and the north-east cell
    // 5339779999, which decodes to south 799 and west 799, coded 0902.
    TextTable table{{{"L03b_001", 10}, {"L03b_002", 4}}, {{"5339000000", "0700"}, {"5339779999", "0902"}}};
    const tools::ShapefileBytes files = tools::WriteCellShapefile(table, 0);
    const std::string prj = "GEOGCS[\"GCS_JGD_2011\"]";
    // Besides the real parts, the archive holds a resource-fork copy under __MACOSX and a metadata
    // file, and its table has an upper-case .DBF extension. None of these may mislead the search,
    // and no .shx is needed.
    const std::string zip = tools::WriteZip({
        {"__MACOSX/a/b/._L03-b-21_5339.dbf", "junk"},
        {"KS-META-L03-b-21_5339.xml", "<meta/>"},
        {"a/b/L03-b-21_5339.shp", files.shp},
        {"a/b/L03-b-21_5339.DBF", files.dbf},
        {"a/b/L03-b-21_5339.prj", prj},
    });
    const ShapefileParts parts = PartsInZip(zip, "L03-b-21_5339-jgd2011_GML.zip");
    EXPECT_EQ(parts.name, "L03-b-21_5339");
    // The container name joins the archive name without ".zip" to the inner directory of the
    // parts.
    EXPECT_EQ(parts.containerName, "L03-b-21_5339-jgd2011_GML/a/b/");
    EXPECT_EQ(std::string(parts.dbf.begin(), parts.dbf.end()), files.dbf);
    EXPECT_EQ(std::string(parts.header.begin(), parts.header.end()), files.shp.substr(0, 100));
    EXPECT_EQ(parts.prj, prj);
    // The zip has no .cpg, while the folder below adds one, so both the absent and the present
    // case are covered.
    EXPECT_EQ(parts.cpg, std::nullopt);

    // Extracted into a folder of the download's name, chosen by its .shp or its .dbf.
    const TempDir dir;
    const std::filesystem::path folder = dir / "L03-b-21_5339-jgd2011_GML";
    std::filesystem::create_directory(folder);
    testing::WriteBytes(folder / "L03-b-21_5339.shp", files.shp);
    testing::WriteBytes(folder / "L03-b-21_5339.dbf", files.dbf);
    testing::WriteBytes(folder / "L03-b-21_5339.cpg", "UTF-8");
    for (const char* chosen : {"L03-b-21_5339.shp", "L03-b-21_5339.dbf"}) {
        SCOPED_TRACE(chosen);
        const ShapefileParts beside = PartsOnDisk(folder / chosen);
        EXPECT_EQ(beside.name, "L03-b-21_5339");
        // On disk, the container is the folder that holds the chosen file.
        EXPECT_EQ(beside.containerName, "L03-b-21_5339-jgd2011_GML");
        EXPECT_EQ(beside.dbf, parts.dbf);
        EXPECT_EQ(beside.header, parts.header);
        EXPECT_EQ(beside.cpg, "UTF-8");
        const SubdividedMesh mesh = ReadSubdividedMesh(beside);
        EXPECT_EQ(mesh.datum, Datum::Jgd2011);
        // Index 799 * 800 is the bottom-left cell (row 799 from the north, column 0), from code
        // 0700, so it holds 7.
        EXPECT_EQ(mesh.cells[799 * 800], 7);
        // Index 799 is the top row's easternmost cell, from code 0902, so it holds 17.
        EXPECT_EQ(mesh.cells[799], 17);
        EXPECT_EQ(mesh.warnings, std::vector<std::string>());
    }
}

// A bad download: the message it must give, or a ZipError for damage the
// window words itself.
struct BadDownload {
    const char* label;
    std::string zip;
    // A null message means the case must end in a ZipError, whose text is not checked.
    const char* message;  // nullptr: a ZipError
};

TEST(SubdividedMeshDownload, RefusesBadDownloadsWithAMessage)
{
    const TextTable table{{{"L03b_001", 10}, {"L03b_002", 4}}, {{"5339000000", "0700"}}};
    const std::string good = tools::WriteZip(Members("L03-b-21_5339", table));
    std::string damaged = good;
    // find returns the first occurrence of the name, and the byte flipped 30 places after it lies
    // in the .dbf's compressed data.
    damaged[damaged.find("L03-b-21_5339.dbf") + 30] ^= 0x55;  // inside the .dbf's deflate stream
    const BadDownload cases[] = {
        {"no .dbf", tools::WriteZip({Members("L03-b-21_5339", table)[0], Members("L03-b-21_5339", table)[1]}),
         "属性テーブル（L03-b-21_5339.dbf）がありません"},
        {".dbf of another name", tools::WriteZip({Members("L03-b-21_5339", table)[0], {"other.dbf", "x"}}),
         "属性テーブル（L03-b-21_5339.dbf）がありません"},
        {"cut short", good.substr(0, good.size() / 2), nullptr},
        {"damaged", damaged, nullptr},
        {"no zip", "not a zip archive at all", nullptr},
        {"table not a table", tools::WriteZip({{"L03-b-21_5339.dbf", "short"}}), "壊れている"},
    };
    for (const BadDownload& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case must throw: a ZipError only where no message is given, and any other Error
        // must contain the case's message.
        try {
            ReadZip(c.zip, "L03-b-21_5339-jgd2011_GML.zip");
            ADD_FAILURE() << "no error";
        } catch (const ZipError& error) {
            EXPECT_EQ(c.message, nullptr) << error.what();
        } catch (const Error& error) {
            ASSERT_NE(c.message, nullptr) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }

    // A download holding only the edition's GML (or GeoJSON) is named with what it holds.
    const std::string gml =
        tools::WriteZip({{"KS-META-L03-b-21_5339.xml", "<meta/>"}, {"L03-b-21_5339.gml", "<gml/>"}});
    // A zip holding only GML and metadata is described through an in-memory file named like a
    // download.
    const SourceDescription described =
        DescribeSource(OwnFile(std::shared_ptr<ByteSource>(MemorySource(gml)), "L03-b-21_5339-jgd2011_GML.zip", "", {}));
    EXPECT_EQ(described.verdict, SourceVerdict::ZipWithoutLandUse);
    EXPECT_NE(described.reason.find("L03-b-21_5339.gml"), std::string::npos) << described.reason;
    EXPECT_NE(described.reason.find("GML"), std::string::npos) << described.reason;

    const TempDir dir;
    // Only the .shp is written here, so opening it from disk must fail naming the .dbf beside it.
    testing::WriteBytes(dir / "L03-b-21_5339.shp", Members("L03-b-21_5339", table)[0].bytes);
    try {
        PartsOnDisk(dir / "L03-b-21_5339.shp");
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("属性テーブル（L03-b-21_5339.dbf）がありません"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace kasumida
