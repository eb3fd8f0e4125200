/*
 * Runs region conversion on a fixture region written to a temporary folder and checks what lands
 * on disk. Each map is decoded and compared cell by cell with the fixture's own cells, and its
 * world file and CRS sidecar are compared with the texts made for its mesh and datum. A second run
 * shows existing outputs are left alone unless replacement is asked for. A .lus sample is checked
 * pixel for pixel against the window's own renderer.
 */
#include "core/regions/batch_conversion.h"

#include <gtest/gtest.h>

#include <QImage>
#include <set>
#include <string>
#include <vector>

#include "core/draw/land_use_map.h"
#include "core/draw/map_placement.h"
#include "core/error.h"
#include "tests/core/regions/region_fixture.h"

namespace kasumida {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Lists the source files first, since ConvertRegion takes a file list rather than folders; by
// default existing files are kept and no mesh filter narrows the work.
Conversion Convert(const std::vector<fs::path>& sources, const fs::path& folder, Existing existing = Existing::Keep,
                   const MeshFilter& filter = {})
{
    return ConvertRegion(ListRegionFiles(sources), filter, folder, existing, {});
}

// Keeps only file names, as a set, so the checks ignore the output folder and the order in which
// files were written.
std::set<std::string> Names(const std::vector<fs::path>& paths)
{
    std::set<std::string> names;
    for (const fs::path& path : paths)
        names.insert(PathText(path.filename()));
    return names;
}

// The cell value a survey's code is read as.
int ValueOf(const std::string& code)
{
    // One-character codes are either a digit or a letter counted on from 10, so "7" gives 7 and
    // "B" gives 11.
    if (code.size() == 1)
        return code[0] <= '9' ? code[0] - '0' : code[0] - 'A' + 10;
    // Longer codes give their hundreds, so "0500" gives 5; "0902" is the exception and maps to
    // kRailwayCode.
    return code == "0902" ? kRailwayCode : std::stoi(code) / 100;
}

TEST(BatchConversion, EveryMeshUnderTheWindowsNameWithEachSurveysLegendOnce)
{
    TempDir dir;
    WriteRegion(dir);
    const fs::path out = dir / "maps" / "new";  // made as needed
    const Conversion conversion = Convert({dir / "1976", dir / "2021"}, out);
    EXPECT_EQ(conversion.outcome, JobOutcome::Completed);
    EXPECT_TRUE(conversion.problems.empty());
    // Each survey's maps are named after its data code and mesh, plus one legend per survey;
    // written lists the images only, not their sidecars.
    EXPECT_EQ(Names(conversion.written),
              (std::set<std::string>{"L03-b-76_5339.bmp", "L03-b-76_5340.bmp", "L03-b-21_5339.bmp", "L03-b-21_5340.bmp",
                                     "L03-b-76-凡例.bmp", "L03-b-21-凡例.bmp"}));

    for (const RegionSurvey* survey : {&kRegion1976, &kRegion2021})
        for (const int mesh : {5339, 5340}) {
            const fs::path map = out / (std::string(survey->dataCode) + "_" + std::to_string(mesh) + ".bmp");
            SCOPED_TRACE(map.filename().string());
            const QImage image = DecodeImage(map);
            ASSERT_EQ(image.size(), QSize(kMeshCells, kMeshCells));
            // The 2021 survey is drawn with the Of2009 classification's colours.
            const auto& colors = ClassificationOf(survey == &kRegion1976 ? Survey::Of1976 : Survey::Of2009).colors;
            for (const SubdividedCell& cell : RegionCells(*survey, mesh)) {
                const auto digit = [&](std::size_t at) { return cell.mesh[at] - '0'; };
                // Digits 4 to 9 of a cell's mesh code interleave row and column: for digits 012345
                // the row counted from the south is 024 and the column is 135, and image rows
                // count from the top, hence the flip below.
                const int fromSouth = digit(4) * 100 + digit(6) * 10 + digit(8);
                const int column = digit(5) * 100 + digit(7) * 10 + digit(9);
                ASSERT_EQ(PixelOf(image, column, kMeshCells - 1 - fromSouth),
                          colors[static_cast<std::size_t>(ValueOf(cell.code))])
                    << cell.mesh;
            }
            EXPECT_EQ(PixelOf(image, 0, 0), kBlack) << "no cell there";
            // Placed on its own mesh, on its survey's datum.
            const MapPlacementFiles placement = PlacementFilesOf(map);
            // The world file must match a mosaic of this one mesh at full resolution, so each map
            // sits on its own mesh.
            EXPECT_EQ(ReadBytes(placement.worldFile), WorldFileText(MeshMosaic({mesh}, kMeshCells)));
            EXPECT_EQ(ReadBytes(placement.crs), CrsSidecarText(survey == &kRegion1976 ? Datum::Tokyo : Datum::Jgd2011));
        }
    EXPECT_FALSE(DecodeImage(out / "L03-b-21-凡例.bmp").isNull());
}

TEST(BatchConversion, FilesThatExistAreKeptUnlessReplaced)
{
    TempDir dir;
    WriteRegion(dir);
    const fs::path out = dir / "maps";
    // A first run fills the folder; then one map is overwritten and another is deleted along with
    // its world file and CRS sidecar.
    Convert({dir / "2021"}, out);
    const fs::path map = out / "L03-b-21_5340.bmp";
    WriteBytes(map, "mine");
    const MapPlacementFiles placement = PlacementFilesOf(out / "L03-b-21_5339.bmp");
    fs::remove(out / "L03-b-21_5339.bmp");
    fs::remove(placement.worldFile);
    fs::remove(placement.crs);

    // Only the missing map is rewritten; the overwritten map, its sidecars and the legend are
    // reported as kept and left as they were.
    const Conversion again = Convert({dir / "2021"}, out);
    EXPECT_EQ(Names(again.written), (std::set<std::string>{"L03-b-21_5339.bmp"}));
    EXPECT_EQ(Names(again.kept), (std::set<std::string>{"L03-b-21_5340.bmp", "L03-b-21_5340.bpw",
                                                        "L03-b-21_5340.bmp.aux.xml", "L03-b-21-凡例.bmp"}));
    EXPECT_EQ(ReadBytes(map), "mine");

    // Replace with a filter on 5340 rewrites just that mesh and its legend; the decoded size shows
    // the placeholder bytes were replaced by a real map.
    const Conversion forced = Convert({dir / "2021"}, out, Existing::Replace, MeshFilter({5340}));
    EXPECT_EQ(Names(forced.written), (std::set<std::string>{"L03-b-21_5340.bmp", "L03-b-21-凡例.bmp"}));
    EXPECT_TRUE(forced.kept.empty());
    EXPECT_EQ(DecodeImage(map).size(), QSize(kMeshCells, kMeshCells));
}

// A .lus file is drawn whole under its own name, as the window draws it.
TEST(BatchConversion, ALusFileIsDrawnWholeAsTheWindowDrawsIt)
{
    TempDir dir;
    fs::create_directories(dir / "data");
    // The copy makes the output take the file's stem as its name, with the legend named for the
    // LUS format.
    fs::copy_file(KASUMIDA_SAMPLE, dir / "data" / "kyushu.lus");
    const Conversion conversion = Convert({dir / "data"}, dir / "maps");
    EXPECT_EQ(Names(conversion.written), (std::set<std::string>{"kyushu.bmp", "LUS-凡例.bmp"}));

    RasterSurface window(kMapSize, kMapSize, kBlack);
    LandUseColorTable colors{};
    InitLandUseColors(colors);
    // The progress callback always continues, so the whole file is drawn into the window-sized
    // surface.
    RenderLandUseMap(fs::path(KASUMIDA_SAMPLE), window, colors, [](std::string_view) { return JobControl::Continue; });
    const QImage drawn = DecodeImage(dir / "maps" / "kyushu.bmp");
    ASSERT_EQ(drawn.size(), QSize(kMapSize, kMapSize));
    // Counting differences over every pixel, rather than stopping at the first, reports how far
    // the two drawings disagree.
    int differing = 0;
    for (int y = 0; y < kMapSize; ++y)
        for (int x = 0; x < kMapSize; ++x)
            differing += PixelOf(drawn, x, y) != window.Pixel(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(DecodeImage(dir / "maps" / "LUS-凡例.bmp").size(), QSize(200, 300));
}

}  // namespace
}  // namespace kasumida
