#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/compare/land_use_change.h"
#include "core/draw/raster_surface.h"

namespace kasumida {

// What the change table and the change legend tell of a comparison: the
// first-level meshes compared (one, or a region's, in code order), both
// surveys, and the hectares of each pair of common classes summed over them.
struct ChangeSummary {
    std::vector<int> meshes;
    Datum datum = Datum::Tokyo;  // of the grid compared on: the newer survey's
    SurveyOrigin olderOrigin;
    SurveyOrigin newerOrigin;
    std::vector<std::string> warnings;
    std::vector<int> classes;      // the common codes of the table, in order
    std::vector<double> hectares;  // classes x classes, from (row) then to (column)
    double notComparedHectares = 0;
};

// One mesh's comparison as a summary.
ChangeSummary SummaryOf(const LandUseChange& change);

// Adds one mesh's comparison to a summary of the same surveys and classes
// (an empty summary takes them from it).
void AddToSummary(ChangeSummary& summary, const LandUseChange& change);

// "1 次メッシュ 5339", "1 次メッシュ 5339・5340", "1 次メッシュ 5339 など 12 メッシュ".
std::string MeshesText(const std::vector<int>& meshes);

// The change matrix as CSV: the meshes and the two years in the top-left
// cell, a header row of the newer classes, a row per older class, totals of
// rows and columns, hectares with two decimals, the area not compared (under
// the totals), then rows naming each survey (year, data code, file), the
// meshes, and what the readers passed over. Every row has the same number of
// fields (CsvRows).
std::string ChangeTableCsv(const ChangeSummary& summary);
inline std::string ChangeTableCsv(const LandUseChange& change) { return ChangeTableCsv(SummaryOf(change)); }

// The tint of a common class's cells that did not change: pale, and kept
// apart from every class's own colour and from each other.
Rgb UnchangedColor(int commonCode);

// The change map on an 800 x 800 surface, north up: unchanged cells in their
// class's UnchangedColor, changed cells in the colour of their new class,
// cells not compared black.
void PaintChangeMap(const LandUseChange& change, RasterSurface& surface);

// The legend of the change map: the meshes and both surveys in its heading,
// then per class its changed colour and its unchanged tint side by side, and
// the cells not compared; at least as large as the window's legend. Throws
// Error when no font can be loaded.
RasterSurface DrawChangeLegend(const ChangeSummary& summary);
inline RasterSurface DrawChangeLegend(const LandUseChange& change) { return DrawChangeLegend(SummaryOf(change)); }

// The three files a comparison writes, side by side, and the map's world
// file and CRS beside it (MapPlacementFiles).
struct ChangeFiles {
    std::filesystem::path map;     // PREFIX-map.bmp
    std::filesystem::path legend;  // PREFIX-legend.bmp
    std::filesystem::path table;   // PREFIX-table.csv
    // Every file written, the side-cars included, in the order written.
    std::vector<std::filesystem::path> All() const;
};
ChangeFiles ChangeFilesFor(const std::filesystem::path& prefix);

// The prefix a name chosen for the three files gives: one of their own names
// ("x-map.bmp", "x-table.csv") gives theirs, another name ending in .csv or
// .bmp loses the ending, any other name is the prefix as it is.
std::filesystem::path ChangeFilesPrefix(const std::filesystem::path& name);

// The name proposed for the three files of a comparison of first-level mesh
// `mesh`: "比較-5133-1976-2021", each survey by its year, or by its file's
// name where the year is not known; the surveys chosen so far, older first.
// Of several meshes, the first in code order and how many more:
// "比較-5339ほか3-1976-2021".
std::string ProposedChangeName(int mesh, std::span<const SurveyOrigin> surveys);
std::string ProposedChangeName(const std::vector<int>& meshes, std::span<const SurveyOrigin> surveys);

// Draws everything first, then writes the three files and the map's
// side-cars (on the newer survey's datum), each replacing its old self in
// one step. Throws Error.
void WriteChangeFiles(const LandUseChange& change, const ChangeFiles& files);

}  // namespace kasumida
