#pragma once

#include <functional>

#include "core/draw/land_use_colors.h"
#include "core/draw/land_use_map.h"
#include "core/draw/raster_surface.h"

namespace kasumida {

inline constexpr int kLegendWidth = 200;
inline constexpr int kLegendHeight = 300;

// Called once for each code 1..15, at the start of its turn.
using LegendProgress = std::function<JobControl()>;

// Draws the title and the twelve swatches with their class names. Throws Error
// when the text cannot be drawn.
JobOutcome DrawLegend(RasterSurface& surface, const LandUseColorTable& colors, const LegendProgress& progress);

}  // namespace kasumida
