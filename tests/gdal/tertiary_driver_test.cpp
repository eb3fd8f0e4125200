// The third-level mesh downloads through GDAL's own tools: the zip as
// downloaded, the zip as GDAL's folder and the shapefile inside open as one
// 80 x 80 raster of the class of the largest area, or, with BANDS=AREAS, a
// band of areas per class; the areas lie where gdal_rasterize puts the
// polygons.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "tests/core/read/tertiary_fixture.h"
#include "tests/gdal/gdal_test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using namespace kasumida::testing;

// One third-level survey as the tests build it: the names of its zip and shapefile, its table
// layout, its .prj text if any, and what gdalinfo must report.
struct Download {
    const char* year;
    const char* zip;   // as the portal names it
    const char* stem;  // the shapefile inside
    // The layout's areas, classes and values are indexed together, one entry per area field.
    const TertiaryFields* fields;
    const char* prj;   // nullptr: none
    const char* epsg;  // of the CRS the raster reports; 4301 bound to WGS 84 for Tokyo
    int colors;        // colour table entries: up to the survey's highest code
    const char* lastName;
    const char* dataCode;
};

// Prints a parameter by its zip name in gtest messages.
void PrintTo(const Download& d, std::ostream* out) { *out << d.zip; }

// Only 2016Jgd and 2021 ship a .prj; the other surveys must still report their EPSG code without
// one.
const Download kDownloads[] = {
    {"1976", "L03-a-76_5339_GML.zip", "L03-a-76_5339_TertiaryLandUseMesh", &k1976Tertiary, nullptr, "4301", 16,
     "海水域", "L03-a-76"},
    {"1987", "L03-a-87_5339_GML.zip", "L03-a-87_5339_TertiaryLandUseMesh", &k1987Tertiary, nullptr, "4301", 16,
     "海水域", "L03-a-87"},
    {"1997", "L03-a-97_5339_GML.zip", "L03-a-97_5339_TertiaryLandUseMesh", &k1991Tertiary, nullptr, "4301", 17,
     "ゴルフ場", "L03-a-97"},
    {"2006Jgd", "L03-a-06_5339-jgd_GML.zip", "L03-a-06_5339-jgd_TertiaryLandUseMesh", &k2006Tertiary, nullptr,
     "4612", 17, "ゴルフ場", "L03-a-06"},
    {"2014Tky", "L03-a-14_5339-tky_GML.zip", "L03-a-14_5339", &k2009Tertiary, nullptr, "4301", 18, "鉄道",
     "L03-a-14"},
    {"2016Jgd", "L03-a-16_5339-jgd_GML.zip", "L03-a-16_5339", &k2009Tertiary, kJgd2000Prj, "4612", 18, "鉄道",
     "L03-a-16"},
    {"2021", "L03-a-21_5339-jgd2011_GML.zip", "L03-a-21_5339", &k2021Tertiary, kJgd2011TertiaryPrj, "6668", 18,
     "鉄道", "L03-a-21"},
};

// Cells (south, west) with records: 400 of the 6,400, every row and column.
bool HasRecord(int south, int west) { return (south + 2 * west) % 16 == 0; }

// Areas in runs of whole hectares, so that ties are common.
std::uint32_t AreaOf(int south, int west, std::size_t field)
{
    // Mixes the cell and the field into 32 bits; the field's product is taken in unsigned
    // arithmetic and cut to 32 bits.
    const std::uint32_t h = static_cast<std::uint32_t>(south * 7919 + west * 104729) ^
                            static_cast<std::uint32_t>(field * 2654435761u);
    // (h >> 7) % 4 picks 0–3, so each area is 0, 250000, 500000 or 750000 m². With only four
    // values, a cell's fields often tie.
    return (h >> 7) % 4 * 250000;
}

// The class of the largest area; a tie to the lower value; none where
// nothing has an area. Written from the published rule, apart from the reader.
int Dominant(const TertiaryFields& fields, int south, int west)
{
    // best starts at 0, and only a greater area or a positive tie replaces it, so a cell whose
    // areas are all 0 gets 0.
    std::uint32_t best = 0;
    int value = 0;
    for (std::size_t i = 0; i < fields.areas.size(); ++i) {
        const std::uint32_t area = AreaOf(south, west, i);
        // Ties go to the lower value: fields with values 3 and 1, both at 500000, end at 1.
        if (area > best || (area == best && area > 0 && fields.values[i] < value)) {
            best = area;
            value = fields.values[i];
        }
    }
    return value;
}

// memcpy avoids an unaligned read; the four bytes are taken in the host's order.
std::uint32_t LittleEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

class TertiaryDriver : public ::testing::TestWithParam<Download> {
protected:
    void SetUp() override
    {
        const Download& d = GetParam();
        std::vector<TertiaryCell> cells;
        // Only cells that pass HasRecord get a row. For each west column, five souths satisfy
        // (south + 2·west) % 16 == 0; at west 0 these are 0, 16, 32, 48 and 64, so 80 x 5 = 400
        // records.
        for (int south = 0; south < 80; ++south)
            for (int west = 0; west < 80; ++west) {
                if (!HasRecord(south, west))
                    continue;
                // Each record carries its TertiaryCode and one area string per field, taken from
                // AreaOf so that the checks can recompute them.
                TertiaryCell cell{TertiaryCode(5339, south, west), {}};
                for (std::size_t i = 0; i < d.fields->areas.size(); ++i)
                    cell.areas.push_back(std::to_string(AreaOf(south, west, i)));
                cells.push_back(std::move(cell));
            }
        // The zip's name less ".zip" names both the loose folder and the folder inside the zip.
        const std::string zipStem = std::string(d.zip).substr(0, std::string(d.zip).size() - 4);
        const fs::path folder = scratch / zipStem;
        fs::create_directories(folder);
        const tools::TextTable table = TertiaryTable(*d.fields, cells);
        const std::optional<std::string> prj = d.prj ? std::optional<std::string>(d.prj) : std::nullopt;
        // The same table goes into a loose shapefile, for gdal_rasterize and the shapefile path,
        // and into the zip the driver reads.
        WriteTertiaryShapefile(folder, d.stem, table, prj);
        WriteBytes(scratch / d.zip, TertiaryZip(zipStem, d.stem, table, prj));
        zip = scratch / d.zip;
        shapefile = folder / (std::string(d.stem) + ".shp");
    }

    TempDir scratch;
    fs::path zip;
    fs::path shapefile;
};

TEST_P(TertiaryDriver, TheZipAndItsShapefileOpenAsTheEightyByEightyGrid)
{
    const Download& d = GetParam();
    const std::string inZip = "/vsizip/" + zip.string();
    // Three ways in: the zip, GDAL's /vsizip/ path, and the loose shapefile.
    for (const std::string& dataset : {zip.string(), inZip, shapefile.string()}) {
        SCOPED_TRACE(dataset);
        const QJsonObject info = GdalInfo(dataset);
        EXPECT_EQ(info["driverShortName"].toString(), "KASUMIDA");
        EXPECT_EQ(info["size"].toArray(), (QJsonArray{80, 80}));
        const QJsonArray transform = info["geoTransform"].toArray();
        // 80 columns of 1/80° span 139°–140°, and 80 rows of 1/120° run from 36° down to 35°20′.
        const double expected[] = {139.0, 1.0 / 80, 0.0, 36.0, 0.0, -1.0 / 120};
        ASSERT_EQ(transform.size(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(transform[i].toDouble(), expected[i], 1e-12) << "geotransform " << i;
        const QString wkt = info["coordinateSystem"].toObject()["wkt"].toString();
        EXPECT_TRUE(wkt.contains(QString("ID[\"EPSG\",%1]").arg(d.epsg))) << wkt.toStdString();
        const QJsonArray bands = info["bands"].toArray();
        ASSERT_EQ(bands.size(), 1);
        const QJsonObject band = bands[0].toObject();
        EXPECT_EQ(band["type"].toString(), "Byte");
        // One 80 x 80 block, so the whole grid comes in one read.
        EXPECT_EQ(band["block"].toArray(), (QJsonArray{80, 80}));
        // The default of -1 makes a missing noDataValue fail instead of reading as 0.
        EXPECT_EQ(band["noDataValue"].toDouble(-1), 0.0);
        EXPECT_EQ(band["colorTable"].toObject()["entries"].toArray().size(), d.colors);
        const QJsonArray names = band["categories"].toArray();
        ASSERT_EQ(names.size(), d.colors);
        EXPECT_EQ(names.last().toString().toStdString(), d.lastName);
        const QJsonObject metadata = info["metadata"].toObject()[""].toObject();
        EXPECT_EQ(metadata["FORMAT"].toString(), "TERTIARY_MESH");
        EXPECT_EQ(metadata["DATA_CODE"].toString().toStdString(), d.dataCode);
        EXPECT_EQ(metadata["BANDS"].toString(), "CLASS");
        // 400 records, the cells HasRecord chooses.
        EXPECT_EQ(metadata["RECORDS"].toString(), "400");
        // A warnings key in the JSON fails the test.
        EXPECT_FALSE(info.contains("warnings"));
    }
}

TEST_P(TertiaryDriver, AreaBandsHoldEachFieldInItsOrderInSquareMetres)
{
    const TertiaryFields& fields = *GetParam().fields;
    const QJsonObject info = GdalInfo(zip.string(), {"-oo", "BANDS=AREAS"});
    const QJsonArray bands = info["bands"].toArray();
    // One UInt32 band per area field, in the table's order, named by that field's class.
    ASSERT_EQ(bands.size(), static_cast<int>(fields.areas.size()));
    for (int i = 0; i < bands.size(); ++i) {
        SCOPED_TRACE("band " + std::to_string(i + 1));
        const QJsonObject band = bands[i].toObject();
        EXPECT_EQ(band["type"].toString(), "UInt32");
        EXPECT_EQ(band["description"].toString().toStdString(), fields.classes[static_cast<std::size_t>(i)]);
        EXPECT_EQ(band["unit"].toString().toStdString(), "m²");
        EXPECT_EQ(band["block"].toArray(), (QJsonArray{80, 80}));
        EXPECT_FALSE(band.contains("colorTable"));
        EXPECT_FALSE(band.contains("categories"));
    }
    EXPECT_EQ(info["metadata"].toObject()[""].toObject()["BANDS"].toString(), "AREAS");

    // Every cell of every band, and the class band beside them.
    const fs::path areas = scratch / "areas.raw", classes = scratch / "classes.raw";
    // Both the area bands and the class band go to raw files. ENVI's band-sequential layout puts
    // each band's 6,400 cells after those of the bands before it.
    ToolRun run = RunTool({"gdal_translate", "-q", "-of", "ENVI", "-oo", "BANDS=AREAS", zip.string(), areas.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunTool({"gdal_translate", "-q", "-of", "ENVI", zip.string(), classes.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string areaBytes = ReadBytes(areas), classBytes = ReadBytes(classes);
    // Each band is 6,400 cells of four bytes.
    ASSERT_EQ(areaBytes.size(), fields.areas.size() * 6400 * 4);
    ASSERT_EQ(classBytes.size(), 6400u);
    int wrong = 0;
    for (int row = 0; row < 80; ++row)
        for (int column = 0; column < 80; ++column) {
            // Row 0 is the grid's north edge, so south counts up from the bottom: row 0 is south
            // 79.
            const int south = 79 - row;
            const bool given = HasRecord(south, column);
            const std::size_t at = static_cast<std::size_t>(row * 80 + column);
            const int value = static_cast<unsigned char>(classBytes[at]);
            // A cell without a record must be 0 in every band. The first five mismatches are
            // reported.
            if (value != (given ? Dominant(fields, south, column) : 0) && ++wrong <= 5)
                ADD_FAILURE() << "class of (" << row << ", " << column << "): " << value;
            for (std::size_t i = 0; i < fields.areas.size(); ++i) {
                // Band i's cell at index at sits at byte (i·6400 + at)·4; band 2, row 0, column 3
                // sits at (6400 + 3)·4 = 25612.
                const std::uint32_t area = LittleEndian32(areaBytes, (i * 6400 + at) * 4);
                if (area != (given ? AreaOf(south, column, i) : 0) && ++wrong <= 5)
                    ADD_FAILURE() << "band " << i + 1 << " at (" << row << ", " << column << "): " << area;
            }
        }
    EXPECT_EQ(wrong, 0);
}

TEST_P(TertiaryDriver, AreasLieWhereGdalRasterizePutsThePolygons)
{
    // The polygons of the table's last area field burnt onto the grid by
    // GDAL's rasteriser, against the driver's band of that field.
    const TertiaryFields& fields = *GetParam().fields;
    const fs::path polygons = scratch / "polygons.raw", driver = scratch / "driver.raw";
    // Bands are numbered from 1, so the count of area fields is the last band's number.
    const std::string band = std::to_string(fields.areas.size());
    ToolRun run = RunTool({"gdal_translate", "-q", "-of", "ENVI", "-oo", "BANDS=AREAS", "-b", band, zip.string(),
                           driver.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Uses the driver's grid: -te spans 139°–140° E and 35°20′–36° N, -ts makes 80 x 80, UInt32
    // holds areas up to 750000, and cells with no polygon stay 0. The burnt attribute is the last
    // area field's name where the mesh field is L03a_001, and the last class name otherwise.
    run = RunTool({"gdal_rasterize", "--config", "SHAPE_ENCODING", "CP932", "-q", "-of", "ENVI", "-ot", "UInt32",
                   "-init", "0", "-te", "139", "35.3333333333333333", "140", "36", "-ts", "80", "80", "-a",
                   // Shift_JIS names as OGR gives them, in UTF-8.
                   fields.mesh == "L03a_001" ? fields.areas.back() : fields.classes.back(),
                   shapefile.string(), polygons.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string expected = ReadBytes(polygons), actual = ReadBytes(driver);
    ASSERT_EQ(expected.size(), 6400u * 4);
    // An all-zero burn would match an all-zero band trivially, so the last field must hold some
    // area.
    EXPECT_NE(expected, std::string(expected.size(), '\0'));
    // Compared as a bool so that a failure doesn't print both 25,600-byte strings.
    EXPECT_TRUE(expected == actual);
}

TEST_P(TertiaryDriver, GdalLocationInfoFindsEachCellsClassAndAreas)
{
    const TertiaryFields& fields = *GetParam().fields;
    // The middle of third-level mesh (south 16, west 0) and of (5, 10), which has no record.
    std::ostringstream points;
    // Twelve digits keep each point well inside its cell.
    points.precision(12);
    // Points at the centres of two cells: longitude 139 + (west + 0.5)/80 and latitude 35°20′ +
    // (south + 0.5)/120. (16, 0) gives 139.00625, about 35.470833.
    for (const auto& [south, west] : {std::pair(16, 0), std::pair(5, 10)})
        points << 139 + (west + 0.5) / 80 << ' ' << 35 + 1 / 3.0 + (south + 0.5) / 120 << '\n';
    // The points go in on stdin, and -valonly prints one line per band per point.
    ToolRun run = RunTool({"gdallocationinfo", "-valonly", "-geoloc", zip.string()}, points.str());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The class band gives the dominant class at (16, 0), then 0 for the cell with no record.
    EXPECT_EQ(run.out, std::to_string(Dominant(fields, 16, 0)) + "\n0\n");

    run = RunTool({"gdallocationinfo", "-valonly", "-geoloc", "-oo", "BANDS=AREAS", zip.string()}, points.str());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // All area bands of the first point in band order, then zeros for the second point.
    std::string expected;
    for (std::size_t i = 0; i < fields.areas.size(); ++i)
        expected += std::to_string(AreaOf(16, 0, i)) + "\n";
    for (std::size_t i = 0; i < fields.areas.size(); ++i)
        expected += "0\n";
    EXPECT_EQ(run.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Surveys, TertiaryDriver, ::testing::ValuesIn(kDownloads),
                         [](const ::testing::TestParamInfo<Download>& param) {
                             return std::string("Survey") + param.param.year;
                         });

TEST(TertiaryDriverOptions, AreaBandsAreRefusedWhereCellsHoldOneClass)
{
    struct Case {
        std::vector<std::string> options;
        const char* said;
    };
    // Each option must fail the open with this text on stderr. The cases are area bands on a
    // sample whose cells hold one class, an unknown BANDS value, and the two options together.
    const Case cases[] = {
        {{"-oo", "BANDS=AREAS"}, "BANDS=AREAS: this file gives each cell one class, not the area of each class"},
        {{"-oo", "BANDS=VALUES"}, "BANDS=VALUES: the bands are CLASS or AREAS."},
        {{"-oo", "BANDS=AREAS", "-oo", "CLASSES=COMMON"}, "CLASSES=COMMON and BANDS=AREAS"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"gdalinfo"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(KASUMIDA_SAMPLE_LUS);
        const ToolRun run = RunTool(args);
        EXPECT_NE(run.exitCode, 0) << c.said;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // BANDS=CLASS is what every source gives.
    EXPECT_EQ(GdalInfo(KASUMIDA_SAMPLE_LUS, {"-oo", "BANDS=CLASS"})["bands"].toArray().size(), 1);
}

TEST(TertiaryDriverOptions, AShapefileWithoutItsTableIsNamedAsItsZipIs)
{
    TempDir scratch;
    // A one-cell table whose .dbf is deleted afterwards; the zip gets only .shp and .shx, so both
    // lack the attribute table.
    const tools::TextTable table = TertiaryTable(k2009Tertiary, {{TertiaryCode(5339, 0, 0), {"1"}}});
    WriteTertiaryShapefile(scratch.Path(), "L03-a-16_5339", table);
    std::filesystem::remove(scratch / "L03-a-16_5339.dbf");
    const tools::ShapefileBytes bytes = tools::WriteCellShapefile(table, 0);
    WriteBytes(scratch / "L03-a-16_5339-jgd_GML.zip",
               tools::WriteZip({{"L03-a-16_5339.shp", bytes.shp}, {"L03-a-16_5339.shx", bytes.shx}}));
    // A zip whose only entry is a GeoJSON file, which must be named in the error rather than
    // opened.
    WriteBytes(scratch / "L03-a-21_5339-jgd2011_GML.zip",
               tools::WriteZip({{"L03-a-21_5339-jgd2011_GML/L03-a-21_5339.geojson", "{}"}}));
    const struct {
        const char* name;
        const char* said;
    } cases[] = {
        {"L03-a-16_5339.shp", "シェープファイル「L03-a-16_5339.shp」の属性テーブル（L03-a-16_5339.dbf）がありません。"},
        {"L03-a-16_5339-jgd_GML.zip",
         "シェープファイル「L03-a-16_5339.shp」の属性テーブル（L03-a-16_5339.dbf）がありません。"},
        {"L03-a-21_5339-jgd2011_GML.zip",
         "ZIPファイルの中の土地利用3次メッシュは、GeoJSON ファイル「L03-a-21_5339.geojson」だけです。"},
    };
    // Each must fail with a message that names what the file lacks: the missing .dbf, or the
    // GeoJSON found instead.
    for (const auto& c : cases) {
        const ToolRun run = RunTool({"gdalinfo", (scratch / c.name).string()});
        EXPECT_NE(run.exitCode, 0) << c.name;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
    }
}

}  // namespace
}  // namespace kasumida
