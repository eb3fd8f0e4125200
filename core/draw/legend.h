#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/model/land_use_classes.h"
#include "core/model/land_use_colors.h"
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

// The legend of a survey's own classes, in the same style: the heading (the
// survey and its year, LegendHeading) on a line below the title when it is
// not empty, then one entry per class that a cell can be painted in (code 0,
// outside the survey, is black on the map and gets none), progress called
// once per entry. The surface must be of LegendSize(classification, heading).
JobOutcome DrawLegend(RasterSurface& surface, const Classification& classification, std::string_view heading,
                      const LegendProgress& progress);

struct LegendExtent {
    int width;
    int height;
};

// Tall enough for every entry and wide enough for the longest name, with the
// margins of the window's own legend, and never smaller than it. Throws Error
// when no font can be loaded to measure the names.
LegendExtent LegendSize(const Classification& classification, std::string_view heading);

// The heading of a survey's legend, from its data code or subdivided-mesh
// name: "L03-51M（1976年）", the name alone when its year is not known.
std::string LegendHeading(std::string_view dataCode);

}  // namespace kasumida
