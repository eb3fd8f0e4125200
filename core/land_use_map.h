#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/land_use_colors.h"
#include "core/raster_surface.h"

namespace kasumida {

// What a progress callback tells the running job.
enum class JobControl { Continue, Stop };
enum class JobOutcome { Completed, Stopped };

// Called once per record with its mesh code (the first 8 characters of the
// line as UTF-8, blanks included) before any of its cells is drawn.
using RecordProgress = std::function<JobControl(std::string_view meshCode)>;

inline constexpr int kMapSize = 800;
inline constexpr std::size_t kRecordLength = 210;

// Paints every cell of the land-use data file onto the surface, later records
// over earlier ones. Throws FileNotFound when the file is missing but its
// folder exists, Error for every other failure; the file is closed on every
// path. When progress answers Stop, the file is closed, nothing more is drawn
// and Stopped is returned.
JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress);

// The value of a two-character cell field by the leading-number rule,
// rounded half to even (before code reduction).
int ReadCellField(std::string_view field);

}  // namespace kasumida
