#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "core/error.h"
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
    // Throws Error when `meshes` is empty or holds a code that is not four
    // digits: no grid could place it.
    template <typename MeshMap>
    explicit MeshGrid(const MeshMap& meshes)
    {
        if (meshes.empty())
            throw Error("no first-level mesh to place on the grid");
        bool first = true;
        for (const auto& [mesh, ranges] : meshes) {
            if (mesh < 0 || mesh > 9999)
                throw Error("first-level mesh code " + std::to_string(mesh) + " is not four digits");
            const int latitude = mesh / 100;
            const int longitude = mesh % 100;
            south_ = first ? latitude : std::min(south_, latitude);
            north_ = first ? latitude : std::max(north_, latitude);
            west_ = first ? longitude : std::min(west_, longitude);
            east_ = first ? longitude : std::max(east_, longitude);
            first = false;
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
    int south_ = 0;
    int north_ = 0;
    int west_ = 0;
    int east_ = 0;
};

}  // namespace kasumida::gdal
