#pragma once

#include <algorithm>
#include <array>

#include "core/read/land_use_index.h"

namespace kasumida::gdal {

// Where first-level meshes lie on the one grid of 1/800 degree of longitude
// by 1/1200 degree of latitude that all their cells share. A first-level mesh
// code is 4 digits `pp uu`: its south-west corner is at latitude pp / 1.5 and
// longitude uu + 100 degrees, and it spans 40 minutes of latitude and one
// degree of longitude, 800 x 800 cells. The grid covers the bounding box of
// the meshes given, one 800 x 800 block per first-level mesh, north first.
class MeshGrid {
public:
    // `meshes` is not empty and holds codes 0..9999.
    template <typename MeshMap>
    explicit MeshGrid(const MeshMap& meshes)
    {
        for (const auto& [mesh, ranges] : meshes) {
            south_ = std::min(south_, mesh / 100);
            north_ = std::max(north_, mesh / 100);
            west_ = std::min(west_, mesh % 100);
            east_ = std::max(east_, mesh % 100);
        }
    }

    int BlocksAcross() const { return east_ - west_ + 1; }
    int BlocksDown() const { return north_ - south_ + 1; }
    int Width() const { return BlocksAcross() * kMeshCells; }
    int Height() const { return BlocksDown() * kMeshCells; }

    // The first-level mesh code of block (x, y), y counted from the north.
    int MeshAt(int blockX, int blockY) const { return (north_ - blockY) * 100 + west_ + blockX; }

    // GDAL's affine transform, longitude first: the north-west corner of the
    // north-west block and the size of one cell.
    std::array<double, 6> GeoTransform() const
    {
        return {100.0 + west_, 1.0 / 800.0, 0.0, (north_ + 1) / 1.5, 0.0, -1.0 / 1200.0};
    }

private:
    int south_ = 99;
    int north_ = 0;
    int west_ = 99;
    int east_ = 0;
};

}  // namespace kasumida::gdal
