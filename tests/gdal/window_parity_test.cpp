// The window's map of one first-level mesh of a unified file against
// gdal_translate -expand rgb of the same mesh through the driver: the two must
// agree pixel for pixel, in every survey's colours.

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <cmath>

#include "core/model/land_use_classes.h"
#include "core/draw/land_use_map.h"
#include "core/draw/raster_surface.h"
#include "tests/core/read/subdivided_fixture.h"
#include "tests/gdal/gdal_test_support.h"
#include "core/read/land_use_source.h"

namespace kasumida {
namespace {

using namespace kasumida::testing;

// Fills all 100 cells by cycling through the class list with index (seed + 3 * (k / 10) + 7 * (k %
// 10)) mod its size. Moving one step in k % 10 advances 7 places and one step in k / 10 advances
// 3. Example: 12 classes, seed 0, k = 11 gives index 10, the eleventh class.
MeshRecord Patterned(std::string mesh, int seed, const std::vector<int>& classes)
{
    MeshRecord record{std::move(mesh), {}};
    for (std::size_t k = 0; k < 100; ++k)
        record.codes[k] = classes[(static_cast<std::size_t>(seed) + 3 * (k / 10) + 7 * (k % 10)) % classes.size()];
    return record;
}

// The window's picture of a mesh against the driver's, pixel for pixel.
void ExpectSamePicture(const std::filesystem::path& bmp, const std::filesystem::path& png)
{
    // Both pictures must be exactly 800 x 800 before any pixel is read. A failed ASSERT ends this
    // helper, so no out-of-range pixel is compared.
    const QImage driver = DecodeImage(png);
    const QImage window = DecodeImage(bmp);
    ASSERT_EQ(driver.size(), QSize(800, 800));
    ASSERT_EQ(window.size(), QSize(800, 800));
    int differences = 0;
    for (int py = 0; py < 800; ++py)
        for (int px = 0; px < 800; ++px)
            if (PixelOf(driver, px, py) != PixelOf(window, px, py) && ++differences <= 5)
                ADD_FAILURE() << "pixel (" << px << ", " << py << "): the driver's " << PixelOf(driver, px, py)
                              << ", the window's " << PixelOf(window, px, py);
    EXPECT_EQ(differences, 0);
}

// Renders the way the window does: the source must be described as land use, and its first
// described file's entry is drawn for the given mesh. If no file is described, the saved map stays
// all black, and the pixel comparison fails instead of the run crashing.
std::filesystem::path WindowPicture(const std::filesystem::path& source, int mesh, const std::filesystem::path& bmp)
{
    // As the window takes it: the land-use file the source holds, then its mesh.
    const SourceDescription description = DescribeSource(source);
    EXPECT_EQ(description.verdict, SourceVerdict::LandUse);
    // Starts black, so any cell the renderer leaves unpainted stays black in both pictures.
    RasterSurface map(kMapSize, kMapSize, kBlack);
    if (!description.files.empty()) {
        EXPECT_TRUE(RenderLandUseMap(source, description.files.front().entry, mesh, map, {}));
    }
    map.SaveBitmap(bmp);
    return bmp;
}

// One survey's case: the name the unified file is written under, its layout, and the class codes
// its patterned cells draw from.
struct ParityCase {
    const char* file;
    Layout layout;
    std::vector<int> classes;
};

// Lets gtest show a case by its file name when it reports a parameter.
void PrintTo(const ParityCase& c, std::ostream* out)
{
    *out << c.file;
}

class WindowParity : public ::testing::TestWithParam<ParityCase> {};

TEST_P(WindowParity, EachMeshEqualsTheDriversExpandedPicture)
{
    const ParityCase& c = GetParam();
    TempDir scratch;
    // Mesh 53394512 appears twice with different seeds, so both tools must settle a repeated mesh
    // the same way. The records span the first-level meshes 5339, 5239 and 5340.
    const std::vector<MeshRecord> records{
        Patterned("53390000", 0, c.classes), Patterned("52397799", 1, c.classes), Patterned("53394512", 2, c.classes),
        Patterned("53400101", 3, c.classes), Patterned("53394512", 4, c.classes),
    };
    const std::filesystem::path source = scratch / c.file;
    WriteBytes(source, testing::UnifiedFile(c.layout, records, "\r\n"));

    const QJsonObject info = GdalInfo(source.string());
    const QJsonArray transform = info["geoTransform"].toArray();
    ASSERT_EQ(transform.size(), 6);

    for (const int mesh : {5339, 5239, 5340}) {
        SCOPED_TRACE(mesh);
        const std::filesystem::path bmp = WindowPicture(source, mesh, scratch / "window.bmp");

        // The mesh's north-west corner in the driver's grid.
        const double west = mesh % 100 + 100;
        const double north = (mesh / 100 + 1) / 1.5;
        // The offset from the grid's origin (transform[0], transform[3]) over the pixel steps
        // (transform[1], transform[5]). lround absorbs floating-point error, so a quotient like
        // 399.9999 lands on 400.
        const long x = std::lround((west - transform[0].toDouble()) / transform[1].toDouble());
        const long y = std::lround((north - transform[3].toDouble()) / transform[5].toDouble());
        const std::filesystem::path png = scratch / "driver.png";
        // -expand rgb turns the driver's palette into RGB so its pixels can be compared with the
        // window's. -srcwin cuts out just this mesh's 800 x 800 window.
        const ToolRun run = RunTool({"gdal_translate", "-q", "-expand", "rgb", "-srcwin", std::to_string(x),
                                     std::to_string(y), "800", "800", "-of", "PNG", source.string(), png.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;

        ExpectSamePicture(bmp, png);
        std::filesystem::remove(png);
    }
}

// The two surveys use different class lists, so each survey's colour table is exercised.
INSTANTIATE_TEST_SUITE_P(
    Surveys, WindowParity,
    ::testing::Values(ParityCase{"L03-18M-13-jgd.dat", Layout::Survey2006, {0, 1, 2, 5, 6, 7, 9, 10, 11, 14, 15, 16}},
                      ParityCase{"L03-51M-13-tky.dat", Layout::Survey1976,
                                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}),
    [](const ::testing::TestParamInfo<ParityCase>& param) {
        // The names come from the layout alone; the two cases have different layouts, so the names
        // stay unique.
        return param.param.layout == Layout::Survey1976 ? std::string("Survey1976") : std::string("Survey2006");
    });

// Builds a downloaded subdivided shapefile for mesh 5339 and zips it. Both the zip and the bare
// .shp are then checked against the window. With no -srcwin, the driver's whole output must itself
// be 800 x 800.
TEST(DownloadWindowParity, ADownloadedZipEqualsTheDriversExpandedPicture)
{
    TempDir scratch;
    WriteSubdividedShapefile(scratch.Path(), "L03-b-21_5339",
                             PatternedCells("5339", {"0100", "0500", "0700", "0901", "0902", "1100", "1500", "1600"},
                                            {"0000", "3333", "7799"}),
                             k2021Fields, kJgd2011Prj);
    const std::filesystem::path zip = scratch / "L03-b-21_5339-jgd2011_GML.zip";
    // Zipping from inside the scratch folder stores bare file names without a folder. The glob
    // collects every file of the shapefile.
    ASSERT_EQ(RunTool({"sh", "-c", "cd '" + scratch.Path().string() + "' && zip -q '" + zip.string() +
                                       "' L03-b-21_5339.*"})
                  .exitCode,
              0);
    for (const std::filesystem::path& source : {zip, scratch / "L03-b-21_5339.shp"}) {
        SCOPED_TRACE(source.string());
        const std::filesystem::path png = scratch / "driver.png";
        const ToolRun run = RunTool({"gdal_translate", "-q", "-expand", "rgb", "-of", "PNG",
                                     source == zip ? "/vsizip/" + zip.string() : source.string(), png.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ExpectSamePicture(WindowPicture(source, 5339, scratch / "window.bmp"), png);
    }
}

// The urban sample in its seventeen classes' colours.
TEST(DownloadWindowParity, TheUrbanSampleEqualsTheDriversExpandedPicture)
{
    TempDir scratch;
    const std::filesystem::path zip = KASUMIDA_SAMPLE_URBAN;
    const std::filesystem::path png = scratch / "driver.png";
    const ToolRun run = RunTool({"gdal_translate", "-q", "-expand", "rgb", "-of", "PNG", zip.string(), png.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectSamePicture(WindowPicture(zip, 5133, scratch / "window.bmp"), png);
}

}  // namespace
}  // namespace kasumida
