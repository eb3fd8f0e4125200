// The subdivided-mesh downloads, the urban edition's among them, through
// GDAL's own tools: the zip as downloaded, the zip as GDAL's folder, and the
// shapefile inside open as one 800 x 800 raster, cell for cell what
// gdal_rasterize makes of the polygons.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <map>

#include "core/model/land_use_classes.h"
#include "tests/core/read/subdivided_fixture.h"
#include "tests/gdal/gdal_test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using namespace kasumida::testing;

// One survey's download as the tests build it: the names of its zip and shapefile, the field
// layout and codes written, whether a .prj goes in, and what gdalinfo must report back.
struct Download {
    const char* year;
    const char* zip;    // as the portal names it
    const char* stem;   // the shapefile inside
    SubdividedFields fields;
    // The class codes written into the cells, in the survey's own notation.
    std::vector<std::string> codes;
    // Whether the JGD2011 .prj is written. Without it, the driver must still report epsg.
    bool prj;
    const char* epsg;   // of the CRS the raster reports
    int colors;         // colour table entries: up to the survey's highest code
    const char* lastName;
    // The cell value of a class code, in gdal_rasterize's SQL.
    std::string value;
};

// Lets gtest print a parameter by its year instead of dumping the struct's bytes.
void PrintTo(const Download& d, std::ostream* out) { *out << d.year; }

// The seventeen urban codes, which the urban driver test counts back as named classes.
const std::vector<std::string> kUrbanCodes{"0100", "0200", "0500", "0600", "0701", "0702", "0703", "0704", "0901",
                                           "0902", "1001", "1002", "1003", "1100", "1400", "1500", "1600"};

// The values of LandUseCd-09-u, written out from the code list.
std::string UrbanValueSql(const std::string& field)
{
    // Maps the 07xx codes to 18–21, the 10xx codes to 22–24, 0901 to 9 and 0902 to 17. Any other
    // code falls to its hundreds, so '0500' gives 5 and '1600' gives 16.
    return "CASE " + field + " WHEN '0701' THEN 18 WHEN '0702' THEN 19 WHEN '0703' THEN 20 WHEN '0704' THEN 21 " +
           "WHEN '1001' THEN 22 WHEN '1002' THEN 23 WHEN '1003' THEN 24 WHEN '0901' THEN 9 WHEN '0902' THEN 17 " +
           "ELSE CAST(" + field + " AS INTEGER) / 100 END";
}

// In the 1976 expression, letters become their character code less 55, so 'A' gives 10 and 'F'
// gives 15; codes 1–F span 1–15, and 16 colour entries cover 0–15. In 2021, '0902' gives 17 and 18
// entries cover 0–17. Urban values reach 24, hence 25 entries.
const Download kDownloads[] = {
    {"1976", "L03-b-76_5339_GML.zip", "L03-b-76_5339_LandUseSubdivisionMesh", k1976Fields,
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"}, false, "4301", 16, "海水域",
     "CASE WHEN L03b_002 BETWEEN 'A' AND 'G' THEN unicode(L03b_002) - 55 ELSE CAST(L03b_002 AS INTEGER) END"},
    {"2021", "L03-b-21_5339-jgd2011_GML.zip", "L03-b-21_5339", k2021Fields,
     {"0100", "0200", "0500", "0600", "0700", "0901", "0902", "1000", "1100", "1400", "1500", "1600"}, true, "6668",
     18, "鉄道", "CASE WHEN L03b_002 = '0902' THEN 17 ELSE CAST(L03b_002 AS INTEGER) / 100 END"},
    // The urban mesh: 2016's field names in Shift_JIS without a .cpg (GDAL's
    // shapefile reader is told the encoding), 2021's own fields.
    {"Urban2016", "L03-b-u-16_5339-jgd_GML.zip", "L03-b-u-16_5339", kShiftJisFields, kUrbanCodes, false, "4612",
     25, "公園・緑地", UrbanValueSql("\"土地利用種\"")},
    {"Urban2021", "L03-b-u-21_5339-jgd2011_GML.zip", "L03-b-u-21_5339", kUrban2021Fields, kUrbanCodes, true, "6668",
     25, "公園・緑地", UrbanValueSql("L03b_u_002")},
};

// Each test builds its zips in its own TempDir. MakeZip must run before shapefile is read, and
// each call overwrites shapefile with the path of the latest mesh.
class SubdividedDriver : public ::testing::TestWithParam<Download> {
protected:
    // The download of first-level mesh `mesh`, its shapefile in a folder as
    // the portal packs it.
    fs::path MakeZip(const std::string& mesh)
    {
        const Download& d = GetParam();
        std::string zip = d.zip, stem = d.stem;
        // Both names hold 5339 once, and replacing it gives another mesh's names, e.g.
        // L03-b-76_5340_GML.zip.
        zip.replace(zip.find("5339"), 4, mesh);
        stem.replace(stem.find("5339"), 4, mesh);
        // The folder takes the zip's name less ".zip", so the archive holds one folder, as the
        // portal packs it.
        const fs::path folder = scratch / "packing" / zip.substr(0, zip.size() - 4);
        fs::create_directories(folder);
        // The cells carry the survey's codes plus four codes outside them. The .prj goes in only
        // where d.prj is set.
        WriteSubdividedShapefile(folder, stem, PatternedCells(mesh, d.codes, {"0000", "0709", "4512", "7799"}),
                                 d.fields, d.prj ? std::optional<std::string>(kJgd2011Prj) : std::nullopt);
        // zip runs from packing/ so that entry paths start at the folder rather than at the
        // scratch path.
        const ToolRun zipped = RunTool({"sh", "-c", "cd '" + (scratch / "packing").string() + "' && zip -q -r '" +
                                                         (scratch / zip).string() + "' '" +
                                                         folder.filename().string() + "'"});
        EXPECT_EQ(zipped.exitCode, 0) << zipped.err;
        shapefile = folder / (stem + ".shp");
        return scratch / zip;
    }

    TempDir scratch;
    fs::path shapefile;
};

TEST_P(SubdividedDriver, TheZipAndItsShapefileOpenAsTheMeshsRaster)
{
    const Download& d = GetParam();
    const fs::path zip = MakeZip("5339");
    const std::string inZip = "/vsizip/" + zip.string();
    // Three ways in: GDAL's /vsizip/ path, the plain zip path, and the shapefile's path inside the
    // archive.
    for (const std::string& dataset :
         {inZip, zip.string(), inZip + "/" + shapefile.parent_path().filename().string() + "/" +
                                   shapefile.filename().string()}) {
        SCOPED_TRACE(dataset);
        const QJsonObject info = GdalInfo(dataset);
        EXPECT_EQ(info["driverShortName"].toString(), "KASUMIDA");
        EXPECT_EQ(info["size"].toArray(), (QJsonArray{800, 800}));
        const QJsonArray transform = info["geoTransform"].toArray();
        // The origin is 5339's north-west corner, 139° E and 36° N; the latitude is compared
        // within 1e-9.
        EXPECT_EQ(transform[0].toDouble(), 139.0);
        EXPECT_NEAR(transform[3].toDouble(), 36.0, 1e-9);
        const QString wkt = info["coordinateSystem"].toObject()["wkt"].toString();
        // The WKT must carry the download's EPSG id, e.g. ID["EPSG",6668] for the entries marked
        // 6668 above.
        EXPECT_TRUE(wkt.contains(QString("ID[\"EPSG\",%1]").arg(d.epsg))) << wkt.toStdString();
        const QJsonObject band = info["bands"].toArray()[0].toObject();
        EXPECT_EQ(band["type"].toString(), "Byte");
        EXPECT_EQ(band["noDataValue"].toDouble(), 0.0);
        const QJsonArray names = band["categories"].toArray();
        // There is one colour and one name per value, from 0 to the survey's highest; the last
        // name belongs to the highest class.
        EXPECT_EQ(band["colorTable"].toObject()["entries"].toArray().size(), d.colors);
        ASSERT_EQ(names.size(), d.colors);
        EXPECT_EQ(names.last().toString().toStdString(), d.lastName);
    }
}

TEST_P(SubdividedDriver, TheRasterEqualsTheRasterisedPolygons)
{
    const Download& d = GetParam();
    const fs::path zip = MakeZip("5339");
    const fs::path driver = scratch / "driver.raw", polygons = scratch / "polygons.raw";
    // ENVI writes the band as raw bytes row by row, so the two outputs compare byte for byte.
    ToolRun run = RunTool({"gdal_translate", "-q", "-of", "ENVI", "/vsizip/" + zip.string(), driver.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string layer = shapefile.stem().string();
    // SHAPE_ENCODING CP932 lets OGR read Shift_JIS field names. -te and -ts lay an 800 x 800 grid
    // over 139°–140° E and 35°20′–36° N. The SQL turns each polygon's code into d.value, and cells
    // that no polygon touches keep the 0 of -init.
    run = RunTool({"gdal_rasterize", "--config", "SHAPE_ENCODING", "CP932", "-q", "-of", "ENVI", "-ot", "Byte", "-init", "0", "-te", "139", "35.3333333333333333",
                   "140", "36", "-ts", "800", "800", "-dialect", "SQLite", "-sql",
                   std::string("SELECT Geometry, ") + d.value + " AS v FROM \"" + layer + "\"", "-a", "v",
                   shapefile.string(), polygons.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string expected = ReadBytes(polygons), actual = ReadBytes(driver);
    // 640,000 bytes is 800 x 800 at one byte a cell.
    ASSERT_EQ(expected.size(), 640000u);
    ASSERT_EQ(actual.size(), 640000u);
    // Exactly 400 cells burn to a non-zero value.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\0'), 640000 - 400);
    // Every kind of value the survey has is among the cells compared.
    for (const int value : {1, 15, 16, 17, 18, 24})
        if (value < d.colors) {
            // Only values below the colour count can occur: 1 and 15 for 1976, up to 17 for 2021,
            // and all six for the urban surveys.
            EXPECT_NE(expected.find(static_cast<char>(value)), std::string::npos) << "value " << value;
        }
    int differences = 0;
    // Reports the first five mismatched cells as (column, row) and counts the rest.
    for (std::size_t at = 0; at < expected.size(); ++at)
        if (expected[at] != actual[at] && ++differences <= 5)
            ADD_FAILURE() << "cell (" << at % 800 << ", " << at / 800 << "): the polygons' "
                          << int(expected[at]) << ", the driver's " << int(actual[at]);
    EXPECT_EQ(differences, 0);
}

TEST_P(SubdividedDriver, DownloadsOfNeighbouringMeshesMakeOneMosaic)
{
    // 5340 lies just east of 5339, so gdalbuildvrt must put the two side by side.
    const fs::path west = MakeZip("5339"), east = MakeZip("5340");
    const fs::path vrt = scratch / "mosaic.vrt";
    const ToolRun run = RunTool({"gdalbuildvrt", "-q", vrt.string(), west.string(), east.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QJsonObject info = GdalInfo(vrt.string());
    // Side by side, the mosaic is 1600 columns by the same 800 rows and starts at 5339's west
    // edge, 139°.
    EXPECT_EQ(info["size"].toArray(), (QJsonArray{1600, 800}));
    EXPECT_EQ(info["geoTransform"].toArray()[0].toDouble(), 139.0);
}

// The urban mesh's band: its seventeen classes named and coloured at their
// values, the values of no urban class transparent and unnamed, the common
// classes on request, and no record passed over.
TEST(UrbanDriver, TheBandNamesTheUrbanClassesAndGivesTheCommonOnesOnRequest)
{
    TempDir scratch;
    const fs::path folder = scratch / "L03-b-u-16_5339-jgd_GML";
    fs::create_directories(folder);
    // The urban 2016 layout with Shift_JIS field names and no .prj; codes 0000 and 4512 come
    // beside the 17 urban codes.
    WriteSubdividedShapefile(folder, "L03-b-u-16_5339", PatternedCells("5339", kUrbanCodes, {"0000", "4512"}),
                             kShiftJisFields);
    const std::string shp = (folder / "L03-b-u-16_5339.shp").string();
    const ToolRun described = RunTool({"gdalinfo", "-json", shp});
    ASSERT_EQ(described.exitCode, 0) << described.err;
    // Any output on stderr fails the test, so the driver must open this file without a warning.
    EXPECT_EQ(described.err, "") << "a warning";
    const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(described.out)).object();
    const QJsonObject metadata = info["metadata"].toObject()[""].toObject();
    EXPECT_EQ(metadata["FORMAT"].toString(), "URBAN_SUBDIVIDED_MESH");
    EXPECT_EQ(metadata["CLASSIFICATION"].toString(), "URBAN_2009_2014_2016_2021");
    EXPECT_EQ(metadata["DATA_CODE"].toString(), "L03-b-u-16");
    EXPECT_EQ(metadata["YEAR"].toString(), "2016");
    EXPECT_EQ(metadata["RECORDS"].toString(), "200");
    const QJsonObject band = info["bands"].toArray()[0].toObject();
    const QJsonArray names = band["categories"].toArray();
    const QJsonArray colors = band["colorTable"].toObject()["entries"].toArray();
    ASSERT_EQ(names.size(), 25);
    ASSERT_EQ(colors.size(), 25);
    const Classification& urban = ClassificationOf(Survey::UrbanOf2009);
    int classes = 0;
    // A code is named when it is non-zero and its name differs from UnexpectedCodeName's. Named
    // codes must be opaque and carry their name; the others must be transparent with an empty
    // name, as 7 is below.
    for (int code = 0; code < 25; ++code) {
        const Rgb color = urban.colors[static_cast<std::size_t>(code)];
        const bool named = code != 0 && urban.names[static_cast<std::size_t>(code)] != UnexpectedCodeName(code);
        classes += named;
        EXPECT_EQ(names[code].toString().toStdString(), named ? urban.names[static_cast<std::size_t>(code)] : "")
            << code;
        EXPECT_EQ(colors[code].toArray(), (QJsonArray{color.r, color.g, color.b, named ? 255 : 0})) << code;
    }
    EXPECT_EQ(classes, 17);
    EXPECT_EQ(names[18].toString(), "高層建物");
    EXPECT_EQ(names[7].toString(), "") << "建物用地 is no urban class";

    const fs::path own = scratch / "own.raw", common = scratch / "common.raw";
    ToolRun run = RunTool({"gdal_translate", "-q", "-of", "ENVI", shp, own.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The same file opened with CLASSES=COMMON; both rasters come out as raw bytes, cell aligned.
    run = RunTool({"gdal_translate", "-q", "-oo", "CLASSES=COMMON", "-of", "ENVI", shp, common.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string ownValues = ReadBytes(own), commonValues = ReadBytes(common);
    ASSERT_EQ(ownValues.size(), 640000u);
    ASSERT_EQ(commonValues.size(), 640000u);
    // Keyed by the urban value. std::map keeps its keys sorted, so begin() holds the lowest.
    std::map<int, int> building, otherLand;  // urban value -> cells, where the common class is 7 or 10
    for (std::size_t at = 0; at < ownValues.size(); ++at) {
        const int value = static_cast<unsigned char>(ownValues[at]);
        const int mapped = static_cast<unsigned char>(commonValues[at]);
        // Each cell's common value must be CommonCode of its own value.
        ASSERT_EQ(mapped, CommonCode(Survey::UrbanOf2009, value, GolfCourses::OwnClass)) << at;
        if (mapped == 7)
            ++building[value];
        if (mapped == 10)
            ++otherLand[value];
    }
    EXPECT_EQ(building.size(), 4u) << "高層建物, 工場, 低層建物, 低層建物（密集地）";
    // The lowest urban value merged into common class 7 is 18, and the lowest merged into 10 is
    // 22.
    EXPECT_EQ(building.begin()->first, 18);
    EXPECT_EQ(otherLand.size(), 3u) << "公共施設等用地, 空地, 公園・緑地";
    EXPECT_EQ(otherLand.begin()->first, 22);
    const QJsonObject commonInfo = GdalInfo(shp, {"-oo", "CLASSES=COMMON"});
    EXPECT_EQ(commonInfo["metadata"].toObject()[""].toObject()["CLASSES"].toString(), "COMMON");
    // With common classes, the band has one category per code from 0 to kGolfCourseCode.
    EXPECT_EQ(commonInfo["bands"].toArray()[0].toObject()["categories"].toArray().size(), kGolfCourseCode + 1);
}

// Test names become Survey plus the year field, e.g. SurveyUrban2016; the years hold only letters
// and digits, as gtest names require.
INSTANTIATE_TEST_SUITE_P(Surveys, SubdividedDriver, ::testing::ValuesIn(kDownloads),
                         [](const ::testing::TestParamInfo<Download>& param) {
                             return std::string("Survey") + param.param.year;
                         });

}  // namespace
}  // namespace kasumida
