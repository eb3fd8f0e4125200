#include "core/model/mesh_geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/error.h"

namespace kasumida {
namespace {

// The mosaic places what it is given, or refuses: no mesh, or a code that
// is not four digits, has no place.
TEST(MeshMosaic, CoversTheMeshesGivenOrRefuses)
{
    using Meshes = std::vector<int>;
    const MeshMosaic grid(Meshes{5339, 5140, 5337}, kMeshCells);
    EXPECT_EQ(grid.Width(), 4 * 800);
    EXPECT_EQ(grid.Height(), 3 * 800);
    EXPECT_EQ(grid.MeshAt(0, 0), 5337);
    EXPECT_EQ(grid.MeshAt(2, 0), 5339);
    EXPECT_EQ(grid.MeshAt(3, 2), 5140);
    EXPECT_EQ(grid.BlockX(5140), 3);
    EXPECT_EQ(grid.BlockY(5140), 2);
    const auto transform = grid.GeoTransform();
    EXPECT_EQ(transform[0], 137.0);
    EXPECT_EQ(transform[3], 36.0);
    EXPECT_EQ(transform[1], 1.0 / 800);
    EXPECT_EQ(transform[5], -1.0 / 1200);

    // The 1 km grid: 80 third-level meshes across, 30" by 45".
    const MeshMosaic coarse(Meshes{3622}, kTertiaryCells);
    EXPECT_EQ(coarse.Width(), 80);
    EXPECT_EQ(coarse.MeshAt(0, 0), 3622);
    EXPECT_EQ(coarse.GeoTransform()[0], 122.0);
    EXPECT_EQ(coarse.GeoTransform()[3], 37 / 1.5);
    EXPECT_DOUBLE_EQ(coarse.GeoTransform()[1] * 3600, 45.0);
    EXPECT_DOUBLE_EQ(-coarse.GeoTransform()[5] * 3600, 30.0);

    for (const Meshes& meshes : {Meshes{}, Meshes{5339, 10000}, Meshes{-1, 5339}})
        EXPECT_THROW((MeshMosaic{meshes, kMeshCells}), Error) << meshes.size() << " meshes";
}

// The areas of a coarse cell are the sums of the fine cells it covers.
TEST(CellHectares, ACoarseCellHoldsTheFineCellsItCovers)
{
    const std::vector<double> fine = RowHectares(5339);
    const std::vector<double> coarse = RowHectares(5339, kTertiaryCells);
    ASSERT_EQ(coarse.size(), 80u);
    for (std::size_t row = 0; row < coarse.size(); ++row) {
        double sum = 0;
        for (std::size_t r = 0; r < 10; ++r)
            sum += fine[row * 10 + r] * 10;
        EXPECT_NEAR(coarse[row], sum, 1e-9) << row;
        EXPECT_DOUBLE_EQ(coarse[row], CellHectares(5339, static_cast<int>(row), kTertiaryCells));
    }
}

}  // namespace
}  // namespace kasumida
