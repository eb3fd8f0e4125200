#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/compare/land_use_change.h"
#include "core/read/land_use_reader.h"

namespace kasumida {

// One side of a comparison: a land-use source of any format read here (as
// it is, or the land-use file inside a zip), and what it holds.
struct CompareSource {
    std::filesystem::path path;
    std::string entry;       // the land-use file inside a zip; empty otherwise
    std::string dataCode;    // "L03-51M", "L03-b-21", "LUS"
    int year = 0;            // the survey's year; 0 when the source does not tell
    Survey survey = Survey::Lus;
    Datum datum = Datum::Tokyo;
    std::map<int, std::uint64_t> meshRecords;  // records in each first-level mesh
    std::shared_ptr<LandUseReader> reader;     // open for reading its meshes
};

// Why a source that holds the area of each class per cell (named as 「…」)
// cannot be compared: areas per cell say how much of each class a cell held,
// not what became of any part of it.
std::string NoTransitionsReason(std::string_view named, std::string_view edition);

// Looks at the file at path, told by its content. A zip holding several
// land-use files gives the first that covers `mesh` (or the first of all
// when mesh is 0). Throws FileNotFound, or Error saying in Japanese why the
// file cannot be compared.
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
