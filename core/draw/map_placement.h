#pragma once

#include <filesystem>
#include <string>

#include "core/model/datum.h"
#include "core/model/mesh_geometry.h"

namespace kasumida {

// Where a map of first-level meshes lies on the earth, in the two files GIS
// programs read beside a picture: a world file (the grid) and GDAL's side-car
// (the CRS), which GDAL's BMP driver reads, and QGIS through it. A map then
// opens in place as the GIS driver's own raster of the same data does.
struct MapPlacementFiles {
    std::filesystem::path worldFile;  // MAP.bpw for MAP.bmp, else MAP.wld
    std::filesystem::path crs;        // MAP.bmp.aux.xml
};
MapPlacementFiles PlacementFilesOf(const std::filesystem::path& map);

// The six lines of a world file for a picture of the mosaic at one pixel per
// cell: the cell's size, no rotation, and the centre of the north-west pixel.
std::string WorldFileText(const MeshMosaic& mosaic);

// The CRS of a datum as the GIS driver declares it, as WKT: JGD2000 and
// JGD2011 by their EPSG codes, the Tokyo datum bound to WGS 84 by the
// Helmert shift the data is declared with (kTokyoToWgs84). Throws Error when
// PROJ cannot give it.
std::string CrsWkt(Datum datum);

// GDAL's side-car holding that CRS, longitude first as the world file is.
std::string CrsSidecarText(Datum datum);

// Writes both files beside the map, each replacing its old self in one step.
// Throws Error.
void WriteMapPlacement(const std::filesystem::path& map, const MeshMosaic& mosaic, Datum datum);

}  // namespace kasumida
