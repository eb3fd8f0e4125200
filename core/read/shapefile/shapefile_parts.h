#pragma once

#include <algorithm>
#include <climits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/read/source_file.h"

namespace kasumida {

// The parts of one ESRI Shapefile that the land-use editions read: only the
// attribute table is needed to draw (each record names its cell by its mesh
// code); the .shp's header gives the bounding box to check, the .prj the
// datum, the .cpg the text encoding.
struct ShapefileParts {
    std::string name;           // the shapefile's name without folder and extension ("L03-b-21_5339")
    std::string containerName;  // the zip's or folder's name ("L03-b-21_5339-jgd2011_GML"), may be empty
    std::vector<char> dbf;      // the attribute table
    std::vector<char> header;   // the first 100 bytes of the .shp (or of its .shx, which repeats them); empty when neither is at hand
    std::optional<std::string> prj;
    std::optional<std::string> cpg;
    std::vector<std::string> files;  // the names of the files read, the chosen one first
};

// Whether the first bytes are those of a .shp or .shx file (file code 9994).
bool LooksLikeShapefile(std::span<const char> head);

// Whether the file is a shapefile's part that stands for the whole: a .shp,
// or a .dbf chosen by itself or without a .shp beside it in an archive.
bool IsShapefileChoice(SourceFile& file);

// The attribute table of the shapefile the chosen .shp or .dbf belongs to:
// at most its first `length` bytes (at most 64 KiB), enough for its field
// names; empty when there is none.
std::vector<char> TableHead(SourceFile& chosen, std::size_t length = 4096);

// Reads the parts of the shapefile the chosen .shp or .dbf belongs to, the
// table whole (a whole mesh's is some 15 MB) and the .shp's header without
// inflating the rest (87 MB). Nothing when progress answered Stop. Throws
// Error, in Japanese, when the table is missing, too large or cannot be read.
std::optional<ShapefileParts> LoadShapefileParts(SourceFile& chosen, const ProgressSource::Report& progress = {});

// The cells a table's mesh codes placed, counted from the first-level mesh's
// southern and western edges.
struct CellSpan {
    int minSouth = INT_MAX;
    int maxSouth = -1;
    int minWest = INT_MAX;
    int maxWest = -1;
    void Add(int south, int west)
    {
        minSouth = std::min(minSouth, south);
        maxSouth = std::max(maxSouth, south);
        minWest = std::min(minWest, west);
        maxWest = std::max(maxWest, west);
    }
};

// The .shp header's bounding box against the cells placed on a grid of
// `cells` per side of first-level mesh `mesh`: the polygons are the cells'
// squares, so both must agree to a small part of a 100 m cell (the corners
// carry a little rounding). Warns, in Japanese, when they do not, or when
// the header cannot be read; nothing when no header is at hand or no cell
// was placed.
void CheckShapefileBox(const ShapefileParts& parts, int mesh, int cells, const CellSpan& span,
                       std::vector<std::string>& warnings);

}  // namespace kasumida
