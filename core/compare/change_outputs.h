#pragma once

#include <filesystem>
#include <string>

#include "core/compare/land_use_change.h"
#include "core/draw/raster_surface.h"

namespace kasumida {

// The change matrix as CSV: a header row of the newer classes, a row per
// older class, totals of rows and columns, hectares with two decimals, then
// the area not compared. UTF-8 with a byte order mark and CR LF line ends,
// as spreadsheet programs on Japanese desktops read CSV.
std::string ChangeTableCsv(const LandUseChange& change);

// The change map on an 800 x 800 surface, north up: unchanged cells in a pale
// shade of their class, changed cells in the colour of their new class,
// cells not compared black.
void PaintChangeMap(const LandUseChange& change, RasterSurface& surface);

// The legend of the change map, one entry per new class, then the unchanged
// and the not-compared cells. Throws Error when no font can be loaded.
RasterSurface DrawChangeLegend(const LandUseChange& change);

// The three files a comparison writes, side by side.
struct ChangeFiles {
    std::filesystem::path map;     // PREFIX-map.bmp
    std::filesystem::path legend;  // PREFIX-legend.bmp
    std::filesystem::path table;   // PREFIX-table.csv
};
ChangeFiles ChangeFilesFor(const std::filesystem::path& prefix);

// Draws everything first, then writes the three files, each replacing its
// old self in one step. Throws Error.
void WriteChangeFiles(const LandUseChange& change, const ChangeFiles& files);

}  // namespace kasumida
