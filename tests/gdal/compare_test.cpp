// The comparison's datum shift against GDAL's own warp of the driver's
// raster, and the driver's common classes.

#include <gdal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/compare/mesh_resampling.h"
#include "core/model/land_use_classes.h"
#include "core/read/byte_source.h"
#include "core/model/mesh_geometry.h"
#include "core/read/unified/unified_index.h"
#include "tests/gdal/gdal_test_support.h"

namespace kasumida {
namespace {

using namespace kasumida::testing;

// Every generated record's mesh code begins with these four digits, and the gdalwarp extent below
// is this mesh's footprint: 133° to 134° E, 34° to 34°40' N.
constexpr int kMesh = 5133;  // around 133.5° E 34.3° N

// Every third-level mesh of 5133, in the 1976 layout: patches of classes
// whose boundaries run along rows, along columns and at a slant, so that
// any misplaced cell changes some value.
std::string WholeMeshFile()
{
    // 8 × 8 second-level meshes, each of 10 × 10 third-level meshes of 100 cells, give 6400
    // records.
    std::vector<MeshRecord> records;
    for (int q = 0; q < 8; ++q)
        for (int r = 0; r < 8; ++r)
            for (int s = 0; s < 10; ++s)
                for (int t = 0; t < 10; ++t) {
                    MeshRecord record{std::to_string(kMesh) + std::to_string(q) + std::to_string(r) +
                                          std::to_string(s) + std::to_string(t),
                                      {}};
                    for (int k = 0; k < 100; ++k) {
                        // Cell k counts rows from the south, so the row within the whole mesh is
                        // flipped to count from the north, as the raster's rows do.
                        const int row = 799 - (q * 100 + s * 10 + k / 10);  // from the north
                        const int column = r * 100 + t * 10 + k % 10;
                        // Codes run 1 to 15, so no cell is nodata; row 0, column 0 gives 1 + 0 %
                        // 15 = 1, and row 799, column 799 gives 1 + (21 + 34 + 15) % 15 = 11.
                        record.codes[static_cast<std::size_t>(k)] = 1 + (row / 37 + column / 23 + (row + column) / 101) % 15;
                    }
                    records.push_back(record);
                }
    // The 1976 layout is used because only its classes are checked against CommonCode with
    // Survey::Of1976 below.
    return UnifiedFile(Layout::Survey1976, records, "\r\n");
}

// Reads band 1 as bytes, kMeshCells square, with optional open options; on a failed open it
// returns an empty vector, so the caller's size assertion fails rather than reading past it.
std::vector<std::uint8_t> ReadBand(const std::filesystem::path& path, char** options = nullptr)
{
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(kMeshCells) * kMeshCells);
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, options, nullptr);
    EXPECT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
    if (!dataset)
        return {};
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, kMeshCells, kMeshCells, cells.data(),
                           kMeshCells, kMeshCells, GDT_Byte, 0, 0),
              CE_None);
    GDALClose(dataset);
    return cells;
}

class CompareWithGdal : public PluginInProcess {};

TEST_F(CompareWithGdal, ResamplingEqualsGdalwarpOfTheDriversRaster)
{
    // The "-tky" in the name makes the driver take the Tokyo datum, so gdalwarp must apply the
    // datum shift.
    const std::filesystem::path path = scratch_ / "L03-51M-34-tky.dat";
    WriteBytes(path, WholeMeshFile());
    // The newer grid: mesh 5133 on JGD2000, cell for cell; an exact
    // transformation for every pixel, as the comparison computes it.
    const std::filesystem::path warped = scratch_ / "warped.tif";
    // "-et 0" makes gdalwarp transform every pixel exactly; nearest resampling and one pixel per
    // cell over the mesh's extent give a grid that lines up index for index with the comparison's.
    // Nodata 0 marks pixels with no source.
    const ToolRun warp = RunTool({"gdalwarp", "-q", "-r", "near", "-et", "0", "-t_srs", "EPSG:4612", "-te", "133",
                                  "34", "134", "34.666666666666667", "-ts", "800", "800", "-dstnodata", "0",
                                  path.string(), warped.string()});
    ASSERT_EQ(warp.exitCode, 0) << warp.err;
    const std::vector<std::uint8_t> gdal = ReadBand(warped);

    const auto source = OpenFileSource(path);
    const UnifiedIndex index = IndexUnifiedText(*source);
    std::vector<std::uint8_t> tokyo(static_cast<std::size_t>(kMeshCells) * kMeshCells);
    // The Tokyo grid is read with the core's own readers, not the driver, so both sides start from
    // the same cells by independent paths.
    ReadUnifiedMesh(*source, index, kMesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(tokyo));
    const std::vector<std::int32_t> from = ResampleMeshGrid(kMesh, Datum::Tokyo, Datum::Jgd2000);
    ASSERT_EQ(gdal.size(), from.size());

    int equal = 0, outside = 0, differing = 0, differingInside = 0;
    for (std::size_t i = 0; i < from.size(); ++i) {
        // A JGD2000 cell with no Tokyo source becomes 0, the value gdalwarp writes as nodata, so
        // those cells compare equal.
        const int ours = from[i] == kOutsideMesh ? 0 : tokyo[static_cast<std::size_t>(from[i])];
        if (from[i] == kOutsideMesh)
            ++outside;
        if (ours == gdal[i]) {
            ++equal;
            continue;
        }
        ++differing;
        // Away from the edge of the Tokyo mesh, every cell must agree.
        if (from[i] != kOutsideMesh) {
            // Border cells are tolerated because a pixel centre near the mesh edge may round to
            // the edge cell on one side and to nodata on the other.
            const int row = from[i] / kMeshCells, column = from[i] % kMeshCells;
            if (row > 0 && row < kMeshCells - 1 && column > 0 && column < kMeshCells - 1)
                ++differingInside;
        }
    }
    std::printf("gdalwarp against the comparison's resampling: %d cells equal, %d differ (%d away from the edge); "
                "%d cells outside the Tokyo mesh\n",
                equal, differing, differingInside, outside);
    EXPECT_EQ(differingInside, 0);
    // The shifted mesh must leave a band of unmatched cells neither empty nor far wider than the
    // datum shift allows.
    EXPECT_GT(outside, 4 * kMeshCells);  // some four rows and two columns off
    EXPECT_LT(outside, 8 * kMeshCells);
}

TEST_F(CompareWithGdal, CommonClassesOptionGivesTheCommonList)
{
    const std::filesystem::path path = scratch_ / "L03-51M-34-tky.dat";
    WriteBytes(path, WholeMeshFile());
    const std::vector<std::uint8_t> own = ReadBand(path);
    // GDALOpenEx takes non-const char**, so the option lives in a writable array ended by nullptr.
    char common[] = "CLASSES=COMMON";
    char* options[] = {common, nullptr};
    const std::vector<std::uint8_t> mapped = ReadBand(path, options);
    ASSERT_EQ(own.size(), mapped.size());
    for (std::size_t i = 0; i < own.size(); ++i)
        ASSERT_EQ(mapped[i], CommonCode(Survey::Of1976, own[i], GolfCourses::OwnClass)) << i;

    const QJsonObject info = GdalInfo(path.string(), {"-oo", "CLASSES=COMMON"});
    EXPECT_EQ(info["metadata"].toObject()[""].toObject()["CLASSES"].toString(), "COMMON");
    EXPECT_EQ(info["metadata"].toObject()[""].toObject()["CLASSIFICATION"].toString(), "1976");
    const QJsonObject band = info["bands"].toArray()[0].toObject();
    const QJsonArray names = band["categories"].toArray();
    const QJsonArray colors = band["colorTable"].toObject()["entries"].toArray();
    const Classification& list = CommonClassification();
    // The common list's codes run from 0 to the golf-course code, one category per code.
    ASSERT_EQ(names.size(), kGolfCourseCode + 1);
    for (const LandUseClass& c : list.classes) {
        EXPECT_EQ(names[c.code].toString().toStdString(), c.name) << c.code;
        if (c.code == 0)
            continue;  // nodata, drawn as the driver draws nodata
        EXPECT_EQ(colors[c.code].toArray(), (QJsonArray{c.color.r, c.color.g, c.color.b, 255})) << c.code;
    }

    // An unknown CLASSES value must fail the open, and the error must name the option given.
    const ToolRun refused = RunTool({"gdalinfo", "-oo", "CLASSES=MERGED", path.string()});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("CLASSES=MERGED"), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace kasumida
