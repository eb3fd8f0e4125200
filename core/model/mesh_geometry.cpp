/*
 * Places first-level meshes on a shared cell grid and measures cell areas on the GRS80 ellipsoid.
 * MeshMosaic keeps the bounding box of its mesh codes and derives the geotransform from the
 * north-west mesh. Each area is a difference of areas from the equator, with parallels counted in
 * whole cells from a mesh's south edge.
 */
#include "core/model/mesh_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/error.h"

namespace kasumida {

MeshMosaic::MeshMosaic(const std::vector<int>& meshes, int cells) : cells_(cells)
{
    if (meshes.empty())
        throw Error("no first-level mesh to place on the grid");
    bool first = true;
    for (const int mesh : meshes) {
        if (mesh < 0 || mesh > 9999)
            throw Error("first-level mesh code " + std::to_string(mesh) + " is not four digits");
        const int latitude = mesh / 100;
        const int longitude = mesh % 100;
        // The first mesh seeds all four bounds. For example, 5339 and 5440 give latitude parts
        // 53..54 and longitude parts 39..40, a box of 2 by 2 blocks.
        south_ = first ? latitude : std::min(south_, latitude);
        north_ = first ? latitude : std::max(north_, latitude);
        west_ = first ? longitude : std::min(west_, longitude);
        east_ = first ? longitude : std::max(east_, longitude);
        first = false;
    }
}

std::array<double, 6> MeshMosaic::GeoTransform() const
{
    const int northWest = north_ * 100 + west_;
    // With north 54, west 39 and 800 cells, the origin is longitude 139, latitude 55 / 1.5. Each
    // cell is 1/800 by 1/1200 degree, and the height is negative because rows run south.
    return {MeshWest(northWest), CellWidthDegrees(cells_), 0.0, MeshNorth(northWest), 0.0, -CellHeightDegrees(cells_)};
}

namespace {

constexpr double kGrs80SemiMajorAxis = 6378137.0;
constexpr double kGrs80Flattening = 1.0 / 298.257222101;

// The area from the equator to latitude phi per radian of longitude, on the
// ellipsoid: b² (sin φ / (2 (1 − e² sin² φ)) + atanh(e sin φ) / (2e)).
double AreaToEquator(double latitudeDegrees)
{
    const double e2 = kGrs80Flattening * (2 - kGrs80Flattening);
    const double e = std::sqrt(e2);
    const double b2 = kGrs80SemiMajorAxis * kGrs80SemiMajorAxis * (1 - e2);
    const double s = std::sin(latitudeDegrees * std::numbers::pi / 180.0);
    return b2 * (s / (2 * (1 - e2 * s * s)) + std::atanh(e * s) / (2 * e));
}

// The latitude of the parallel `fromSouth` cells north of the mesh's south edge.
double RowEdge(int mesh, int fromSouth, int cells)
{
    return MeshSouth(mesh) + fromSouth / (1.5 * cells);
}

double BandHectares(double southArea, double northArea, int cells)
{
    // Multiplies the area per radian by the cell width in radians, then converts square metres to
    // hectares.
    return (northArea - southArea) * CellWidthDegrees(cells) * std::numbers::pi / 180.0 / 10000.0;
}

}  // namespace

double EllipsoidBandArea(double southLatitude, double northLatitude, double longitudeSpan)
{
    return (AreaToEquator(northLatitude) - AreaToEquator(southLatitude)) * longitudeSpan * std::numbers::pi / 180.0;
}

double CellHectares(int mesh, int row, int cells)
{
    // Row 0 is northernmost, so with 800 cells it lies between the parallels 799 and 800 cells
    // north of the south edge.
    const int fromSouth = cells - 1 - row;
    return BandHectares(AreaToEquator(RowEdge(mesh, fromSouth, cells)),
                        AreaToEquator(RowEdge(mesh, fromSouth + 1, cells)), cells);
}

std::vector<double> RowHectares(int mesh, int cells)
{
    std::vector<double> edges(static_cast<std::size_t>(cells) + 1);
    for (int k = 0; k <= cells; ++k)
        edges[static_cast<std::size_t>(k)] = AreaToEquator(RowEdge(mesh, k, cells));
    std::vector<double> rows(static_cast<std::size_t>(cells));
    for (std::size_t row = 0; row < rows.size(); ++row)
        rows[row] = BandHectares(edges[static_cast<std::size_t>(cells) - 1 - row],
                                 edges[static_cast<std::size_t>(cells) - row], cells);
    return rows;
}

}  // namespace kasumida
