#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/compare/land_use_change.h"

namespace kasumida {

// One side of a comparison: a land-use source as the window reads it (a
// .lus file, unified text, or a zip holding unified text), or a subdivided-
// mesh download (its zip, or its .shp or .dbf), and what it holds.
struct CompareSource {
    std::filesystem::path path;
    std::string entry;       // the unified file inside a zip; empty otherwise
    std::string dataCode;    // "L03-51M"; empty for other kinds
    int year = 0;            // the survey's year; 0 when the source does not tell
    Survey survey = Survey::Lus;
    Datum datum = Datum::Tokyo;
    std::map<int, std::uint64_t> meshRecords;  // records in each first-level mesh
    std::vector<std::uint8_t> cells;           // a subdivided mesh's cells, read at once
    std::vector<std::string> warnings;         // what reading those cells passed over, in Japanese
};

// Looks at the file at path: a name ending in .lus is read as a .lus file,
// anything else by its first bytes. A zip holding several unified files gives
// the first that covers `mesh` (or the first of all when mesh is 0). Throws
// FileNotFound, or Error saying in Japanese why the file cannot be compared.
CompareSource InspectCompareSource(const std::filesystem::path& path, int mesh = 0);

// The source's survey and file, as the outputs name them.
SurveyOrigin OriginOf(const CompareSource& source);

// Decodes first-level mesh `mesh` of the source, with what the reader passed
// over, each line naming the source. Throws Error when the source does not
// cover it.
SurveyedMesh ReadCompareSource(const CompareSource& source, int mesh);

// Reads both sources and compares them, after checking that they make a
// pair: the same survey twice, or an older source newer than the newer one,
// is refused. Throws Error.
LandUseChange CompareSources(const CompareSource& older, const CompareSource& newer, int mesh);

}  // namespace kasumida
