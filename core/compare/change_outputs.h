#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "core/compare/land_use_change.h"
#include "core/draw/raster_surface.h"

namespace kasumida {

// The change matrix as CSV: the mesh and the two years in the top-left cell,
// a header row of the newer classes, a row per older class, totals of rows
// and columns, hectares with two decimals, the area not compared (under the
// totals), then rows naming each survey (year, data code, file) and what the
// readers passed over. Every row has the same number of fields. UTF-8 with
// a byte order mark and CR LF line ends, as spreadsheet programs on Japanese
// desktops read CSV.
std::string ChangeTableCsv(const LandUseChange& change);

// The tint of a common class's cells that did not change: pale, and kept
// apart from every class's own colour and from each other.
Rgb UnchangedColor(int commonCode);

// The change map on an 800 x 800 surface, north up: unchanged cells in their
// class's UnchangedColor, changed cells in the colour of their new class,
// cells not compared black.
void PaintChangeMap(const LandUseChange& change, RasterSurface& surface);

// The legend of the change map: the mesh and both surveys in its heading,
// then per class its changed colour and its unchanged tint side by side, and
// the cells not compared; at least as large as the window's legend. Throws
// Error when no font can be loaded.
RasterSurface DrawChangeLegend(const LandUseChange& change);

// The three files a comparison writes, side by side.
struct ChangeFiles {
    std::filesystem::path map;     // PREFIX-map.bmp
    std::filesystem::path legend;  // PREFIX-legend.bmp
    std::filesystem::path table;   // PREFIX-table.csv
};
ChangeFiles ChangeFilesFor(const std::filesystem::path& prefix);

// The prefix a name chosen for the three files gives: one of their own names
// ("x-map.bmp", "x-table.csv") gives theirs, another name ending in .csv or
// .bmp loses the ending, any other name is the prefix as it is.
std::filesystem::path ChangeFilesPrefix(const std::filesystem::path& name);

// The name proposed for the three files of a comparison of first-level mesh
// `mesh`: "比較-5133-1976-2021", each survey by its year, or by its file's
// name where the year is not known; the surveys chosen so far, older first.
std::string ProposedChangeName(int mesh, std::span<const SurveyOrigin> surveys);

// Draws everything first, then writes the three files, each replacing its
// old self in one step. Throws Error.
void WriteChangeFiles(const LandUseChange& change, const ChangeFiles& files);

}  // namespace kasumida
