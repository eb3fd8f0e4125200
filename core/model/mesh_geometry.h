#pragma once

#include <array>
#include <string>
#include <vector>

namespace kasumida {

// The standard regional mesh (JIS X 0410) as land-use data uses it. A
// first-level mesh code is four digits `pp uu`: its south-west corner lies at
// latitude pp / 1.5 and longitude uu + 100 degrees, and it spans 40 minutes of
// latitude by one degree of longitude. Land-use data grids it in one of two
// ways: 800 x 800 cells of about 100 m (the subdivided mesh, .lus files, the
// unified text), or 80 x 80 third-level meshes of about 1 km.

inline constexpr int kMeshCells = 800;     // 100 m cells along each side of a first-level mesh
inline constexpr int kTertiaryCells = 80;  // third-level meshes along each side

// Whether a first-level mesh code is one the mesh system gives Japan:
// latitude part 30-68, longitude part 22-53. Any other four digits would
// stretch a map of Japan over half the globe.
constexpr bool InJapan(int firstLevelMesh)
{
    const int latitude = firstLevelMesh / 100;
    const int longitude = firstLevelMesh % 100;
    return latitude >= 30 && latitude <= 68 && longitude >= 22 && longitude <= 53;
}

// The edges of a first-level mesh, in degrees.
constexpr double MeshSouth(int mesh) { return (mesh / 100) / 1.5; }
constexpr double MeshWest(int mesh) { return 100.0 + mesh % 100; }
constexpr double MeshNorth(int mesh) { return (mesh / 100 + 1) / 1.5; }
inline constexpr double kMeshHeightDegrees = 2.0 / 3.0;
inline constexpr double kMeshWidthDegrees = 1.0;

// The size of a cell of a grid with `cells` cells along each side of a
// first-level mesh, in degrees: 1/1200 by 1/800 for the 100 m grid.
// (Divided out rather than multiplied, so that the 100 m grid's edges are
// the exact quotients n / 1200 and n / 800.)
constexpr double CellHeightDegrees(int cells) { return 1.0 / (1.5 * cells); }
constexpr double CellWidthDegrees(int cells) { return 1.0 / cells; }

// The 100 m grid's cells per degree: 1200 rows of latitude, 800 columns of longitude.
inline constexpr double kRowsPerDegree = 1.5 * kMeshCells;
inline constexpr double kColumnsPerDegree = kMeshCells;

// Where first-level meshes lie on the one grid their cells share, `cells`
// along each side of a mesh: the bounding box of the meshes given, one block
// of cells x cells per mesh, north first.
class MeshMosaic {
public:
    // Throws Error when `meshes` is empty or holds a code that is not four
    // digits: no grid could place it.
    MeshMosaic(const std::vector<int>& meshes, int cells);

    int Cells() const { return cells_; }
    int BlocksAcross() const { return east_ - west_ + 1; }
    int BlocksDown() const { return north_ - south_ + 1; }
    int Width() const { return BlocksAcross() * cells_; }
    int Height() const { return BlocksDown() * cells_; }

    // The first-level mesh code of block (x, y), y counted from the north.
    int MeshAt(int blockX, int blockY) const { return (north_ - blockY) * 100 + west_ + blockX; }
    // The block of a mesh inside the box: x from the west, y from the north.
    int BlockX(int mesh) const { return mesh % 100 - west_; }
    int BlockY(int mesh) const { return north_ - mesh / 100; }

    // GDAL's and the world file's affine transform, longitude first: the
    // north-west corner of the north-west block and the size of one cell.
    std::array<double, 6> GeoTransform() const;

private:
    int cells_;
    int south_ = 0;
    int north_ = 0;
    int west_ = 0;
    int east_ = 0;
};

// The area on the GRS80 ellipsoid between two parallels (degrees) across a
// span of longitude (degrees), in square metres.
double EllipsoidBandArea(double southLatitude, double northLatitude, double longitudeSpan);

// The area of one cell in row `row` (0 the northernmost) of first-level mesh
// `mesh` gridded with `cells` cells along each side, in hectares. Every row's
// edges are counted in whole cells from the mesh's south edge, so that they
// fall on the same values whichever way they are summed.
double CellHectares(int mesh, int row, int cells = kMeshCells);

// Every row's CellHectares, each parallel computed once.
std::vector<double> RowHectares(int mesh, int cells = kMeshCells);

}  // namespace kasumida
