#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/read/byte_source.h"
#include "core/job.h"
#include "core/model/land_use_classes.h"
#include "core/model/land_use_colors.h"
#include "core/read/land_use_index.h"
#include "core/read/lus/lus_lines.h"
#include "core/read/lus/lus_record.h"
#include "core/draw/raster_surface.h"

namespace kasumida {

// Called once per record with its mesh code (the first 8 characters of the
// line as UTF-8, blanks included) before any of its cells is drawn.
using RecordProgress = std::function<JobControl(std::string_view meshCode)>;

// Cells along each side of the map: one first-level mesh.
inline constexpr int kMapSize = 800;

// Paints every cell of the land-use data file onto the surface, later records
// over earlier ones; the map's north-west corner is the surface's top-left,
// and cells off the surface are dropped. Throws FileNotFound when the file is
// missing but its folder exists, Error for every other failure; the file is
// closed on every path. When progress answers Stop, the file is closed,
// nothing more is drawn and Stopped is returned.
JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress);

// The same, counting in placedRecords the records whose placement digits
// put them inside a first-level mesh (LusBlockInMesh): a file with none
// holds no land-use data, although every line of it is painted.
JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress,
                            std::uint64_t& placedRecords);

// The same for the bytes of source, read from its start.
JobOutcome RenderLandUseMap(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                            const RecordProgress& progress);
JobOutcome RenderLandUseMap(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                            const RecordProgress& progress, std::uint64_t& placedRecords);

// Paints one first-level mesh of decoded class codes (ReadFirstLevelMesh:
// row 0 the northernmost) over the whole surface, one pixel per cell, each
// in the colour of its code. Code 0, where no record gives a cell, is the GIS
// driver's nodata value, which GDAL draws black whatever colour the table
// gives it, and so is painted black here too; so is a code beyond the table.
void PaintFirstLevelMesh(std::span<const std::uint8_t, kMeshCells * kMeshCells> cells,
                         const std::array<Rgb, kClassCodes>& colors, RasterSurface& surface);

}  // namespace kasumida
