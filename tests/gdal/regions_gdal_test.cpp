// What the region commands write, as GDAL and so QGIS open it: every map
// placed on its meshes with the CRS the driver gives the data it was drawn
// from, and drawn in the driver's colours.

#include <gdal.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <cmath>

#include "core/regions/batch_conversion.h"
#include "core/regions/region_change.h"
#include "tests/core/regions/region_fixture.h"
#include "tests/gdal/gdal_test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using namespace kasumida::testing;

// gdalinfo as a user runs it, reading the side-cars beside a picture.
QJsonObject InfoWithSidecars(const fs::path& path)
{
    // Runs gdalinfo with no input text and GDAL_PAM_ENABLED=YES set for the run, so the .aux.xml
    // beside the picture supplies its georeferencing. Output that is not JSON gives an empty
    // object, and the checks on its keys then fail.
    const ToolRun run = RunTool({"gdalinfo", "-json", path.string()}, {}, {"GDAL_PAM_ENABLED=YES"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
}

std::vector<double> GeoTransformOf(const QJsonObject& info)
{
    std::vector<double> values;
    for (const QJsonValue value : info["geoTransform"].toArray())
        values.push_back(value.toDouble());
    return values;
}

void ExpectGeoTransform(const QJsonObject& info, const std::vector<double>& expected)
{
    const std::vector<double> values = GeoTransformOf(info);
    // Sizes are checked first, so a missing transform stops here instead of indexing past the end.
    // The 1e-12 tolerance allows only rounding.
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], 1e-12) << i;
}

// The same CRS as the driver gives the source, and the same order of axes:
// the same datum, and for the Tokyo datum the same shift to WGS 84.
void ExpectCrsOf(const QJsonObject& picture, const fs::path& source)
{
    // The reference CRS is gdalinfo's reading of the source zip through the driver, not a fixed
    // WKT.
    const QJsonObject driver = GdalInfo(source.string());
    const std::string wkt = picture["coordinateSystem"].toObject()["wkt"].toString().toStdString();
    const std::string expected = driver["coordinateSystem"].toObject()["wkt"].toString().toStdString();
    ASSERT_FALSE(wkt.empty()) << "no CRS read beside the picture";
    OGRSpatialReferenceH read = OSRNewSpatialReference(wkt.c_str());
    OGRSpatialReferenceH declared = OSRNewSpatialReference(expected.c_str());
    ASSERT_NE(read, nullptr);
    ASSERT_NE(declared, nullptr);
    EXPECT_TRUE(OSRIsSame(read, declared)) << wkt << "\n" << expected;
    double shift[7] = {}, declaredShift[7] = {};
    // TOWGS84 is checked apart from OSRIsSame. Both arrays start at zero, so where neither CRS
    // carries a shift the loop compares zeros, and where only one carries it the presence check
    // fails.
    const bool bound = OSRGetTOWGS84(declared, declaredShift, 7) == OGRERR_NONE;
    EXPECT_EQ(OSRGetTOWGS84(read, shift, 7) == OGRERR_NONE, bound);
    for (int i = 0; i < 7; ++i)
        EXPECT_DOUBLE_EQ(shift[i], declaredShift[i]) << i;
    OSRDestroySpatialReference(read);
    OSRDestroySpatialReference(declared);
    // Axis order is compared as the two raw JSON mapping arrays gdalinfo prints.
    EXPECT_EQ(picture["coordinateSystem"].toObject()["dataAxisToSRSAxisMapping"],
              driver["coordinateSystem"].toObject()["dataAxisToSRSAxisMapping"]);
}

class RegionsInGdal : public PluginInProcess {};

TEST_F(RegionsInGdal, TheMosaicLiesOnItsMeshesOnTheNewerSurveysDatum)
{
    // WriteRegion gives both survey folders mesh 5339, and the two calls below add 5440 to each,
    // so both of the filter's meshes are on both sides.
    WriteRegion(scratch_);
    // Meshes 5339 and 5440, diagonal: a box of four, two of them black.
    WriteRegionZip(scratch_ / "1976", kRegion1976, 5440);
    WriteRegionZip(scratch_ / "2021", kRegion2021, 5440);
    const RegionSide older = DescribeRegionSide(scratch_ / "1976", MeshFilter({5339, 5440}), {});
    const RegionSide newer = DescribeRegionSide(scratch_ / "2021", MeshFilter({5339, 5440}), {});
    std::vector<std::string> notes;
    // SharedMeshes returns the meshes that both sides hold within the filter, here 5339 and 5440.
    const std::vector<int> meshes = SharedMeshes(older, newer, MeshFilter({5339, 5440}), notes);
    const ChangeFiles files = ChangeFilesFor(scratch_ / "region");
    CompareRegion(older, newer, meshes, files, {});

    const QJsonObject info = InfoWithSidecars(files.map);
    // The two diagonal meshes span a box of four mesh blocks. 1600 columns at 1/800° make 2° of
    // longitude, 139° to 141°, and 1600 rows at 1/1200° make 4/3° of latitude.
    EXPECT_EQ(info["size"].toArray(), (QJsonArray{1600, 1600}));
    // The north-west corner of the box, 5440's: 139° E, 36° 40′ N.
    ExpectGeoTransform(info, {139.0, 1.0 / 800, 0, 55 / 1.5, 0, -1.0 / 1200});
    // The expected CRS is the newer survey's, read from its 5339 zip.
    ExpectCrsOf(info, scratch_ / "2021" / "L03-b-21_5339-jgd2011_GML.zip");

    // 5339 is the south-west block, 5440 the north-east, and the other two
    // black where a mesh's cells would be.
    const QImage mosaic = DecodeImage(files.map);
    // A comparison of 5339 alone is the reference for the mosaic's south-west block, which covers
    // columns 0–799 and rows 800–1599.
    CompareRegion(older, newer, {5339}, ChangeFilesFor(scratch_ / "5339"), {});
    // Both images are converted to RGB32 so that they share one format before their pixels are
    // compared.
    EXPECT_EQ(mosaic.copy(0, 800, 800, 800).convertToFormat(QImage::Format_RGB32),
              DecodeImage(ChangeFilesFor(scratch_ / "5339").map).convertToFormat(QImage::Format_RGB32));
    // (1310, 390) lies in the north-east block, which is 5440's. (510, 390) in the north-west and
    // (1310, 1190) in the south-east lie in blocks that no mesh covers.
    EXPECT_NE(PixelOf(mosaic, 800 + 510, 390), kBlack) << "5440's cells";
    EXPECT_EQ(PixelOf(mosaic, 510, 390), kBlack);
    EXPECT_EQ(PixelOf(mosaic, 800 + 510, 800 + 390), kBlack);
}

TEST_F(RegionsInGdal, EachConvertedMapIsTheDriversRasterInItsColoursOnItsMesh)
{
    WriteRegion(scratch_);
    const fs::path sources[] = {scratch_ / "1976", scratch_ / "2021"};
    // Both survey folders are listed and converted into maps/, one BMP per survey and mesh. Any
    // reported problem stops the test before it opens maps that may not exist.
    const Conversion conversion = ConvertRegion(ListRegionFiles(sources), {}, scratch_ / "maps", Existing::Keep, {});
    ASSERT_TRUE(conversion.problems.empty());
    for (const RegionSurvey* survey : {&kRegion1976, &kRegion2021})
        for (const int mesh : {5339, 5340}) {
            // The 1976 survey's 5340 zip is looked for in its subfolder more/, and every other zip
            // in its survey's own folder.
            const fs::path zip = (survey == &kRegion1976 && mesh == 5340 ? scratch_ / "1976" / "more"
                                                                          : scratch_ / survey->folder) /
                                 (survey->ZipStem(mesh) + ".zip");
            // Maps are named by data code and mesh, as <dataCode>_5339.bmp.
            const fs::path map = scratch_ / "maps" / (std::string(survey->dataCode) + "_" + std::to_string(mesh) + ".bmp");
            SCOPED_TRACE(map.filename().string());

            const QJsonObject info = InfoWithSidecars(map);
            const QJsonObject driver = GdalInfo(zip.string());
            // The converted map must carry exactly the transform the driver reports for its zip.
            EXPECT_EQ(GeoTransformOf(info), GeoTransformOf(driver));
            ExpectCrsOf(info, zip);

            GDALDatasetH dataset = GDALOpen(zip.c_str(), GA_ReadOnly);
            ASSERT_NE(dataset, nullptr);
            GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
            // Reads the driver's band 1 as bytes; 800 x 800 is one mesh's raster.
            std::vector<std::uint8_t> values(800 * 800);
            ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 800, 800, values.data(), 800, 800, GDT_Byte, 0, 0), CE_None);
            // A colour table is required because every non-zero value is looked up in it.
            GDALColorTableH table = GDALGetRasterColorTable(band);
            ASSERT_NE(table, nullptr);
            const QImage picture = DecodeImage(map);
            int differing = 0;
            for (int y = 0; y < 800; ++y)
                for (int x = 0; x < 800; ++x) {
                    const std::uint8_t value = values[static_cast<std::size_t>(y * 800 + x)];
                    Rgb expected = kBlack;  // the driver's nodata, drawn black
                    if (value != 0) {
                        const GDALColorEntry* entry = GDALGetColorEntry(table, value);
                        expected = {static_cast<std::uint8_t>(entry->c1), static_cast<std::uint8_t>(entry->c2),
                                    static_cast<std::uint8_t>(entry->c3)};
                    }
                    // Mismatches are counted rather than asserted per pixel, so a wrong map gives
                    // one number instead of up to 640,000 failures.
                    differing += PixelOf(picture, x, y) != expected;
                }
            GDALClose(dataset);
            EXPECT_EQ(differing, 0);
        }
}

}  // namespace
}  // namespace kasumida
