#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <span>
#include <string_view>

#include "core/draw/raster_surface.h"
#include "core/job.h"
#include "core/model/land_use_classes.h"
#include "core/model/land_use_colors.h"
#include "core/model/mesh_geometry.h"
#include "core/read/byte_source.h"
#include "core/read/land_use_reader.h"

namespace kasumida {

// Called once per record with its mesh code (the first 8 characters of the
// line as UTF-8, blanks included) before any of its cells is drawn.
using RecordProgress = std::function<JobControl(std::string_view meshCode)>;

// Cells along each side of the map: one first-level mesh.
inline constexpr int kMapSize = kMeshCells;

// Paints every cell of the land-use data file onto the surface, later records
// over earlier ones; the map's north-west corner is the surface's top-left,
// and cells off the surface are dropped. Throws FileNotFound when the file is
// missing but its folder exists, Error for every other failure; the file is
// closed on every path. When progress answers Stop, the file is closed,
// nothing more is drawn and Stopped is returned.
JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress);

// The same, counting in placedRecords the records whose placement digits
// put them inside a first-level mesh: a file with none holds no land-use
// data, although every line of it is painted.
JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress,
                            std::uint64_t& placedRecords);

// The same for the bytes of source, read from its start.
JobOutcome RenderLandUseMap(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                            const RecordProgress& progress);
JobOutcome RenderLandUseMap(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                            const RecordProgress& progress, std::uint64_t& placedRecords);

// What a map drawn from a land-use file of any format came from.
struct MapRendering {
    Survey survey = Survey::Lus;        // the classification whose colours it was painted in
    std::uint64_t placed = 0;           // records that gave cells: none, and the file held no land-use data
    std::vector<std::string> warnings;  // what the reader passed over or took in doubt, in Japanese
};

// Reads one first-level mesh of the land-use file stored as entry in the
// zip at path (the file at path itself when entry is empty), told by its
// content, and paints it over the surface in its survey's colours; a file
// taken by its name (kWholeFile) is drawn whole, as RenderLandUseMap draws
// it. Nothing when progress answered Stop. Throws FileNotFound, or Error
// in Japanese when the file cannot be read or lacks the mesh.
std::optional<MapRendering> RenderLandUseMap(const std::filesystem::path& path, const std::string& entry, int mesh,
                                             RasterSurface& surface, const ReadProgress& progress);

// Paints one first-level mesh of class values (row 0 the northernmost,
// `cells` along each side) over the whole surface: each cell of the 100 m
// grid one pixel, each of a coarser grid a block of pixels (a third-level
// mesh of the 80 x 80 grid 10 x 10), in the colour of its value. Value 0,
// where no record gives a cell, is the GIS driver's nodata value, which GDAL
// draws black whatever colour the table gives it, and so is painted black
// here too; so is a value beyond the table.
void PaintFirstLevelMesh(std::span<const std::uint8_t> values, int cells, const std::array<Rgb, kClassCodes>& colors,
                         RasterSurface& surface);

}  // namespace kasumida
