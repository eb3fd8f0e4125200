#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/model/land_use_classes.h"
#include "core/model/datum.h"
#include "core/model/mesh_geometry.h"

namespace kasumida {

// Where one side of a comparison comes from, as the outputs name it.
struct SurveyOrigin {
    std::string dataCode;  // "L03-51M", "L03-b-21"; empty for a .lus file
    int year = 0;          // the survey's year; 0 when the source does not tell
    std::string fileName;  // the source's file name, UTF-8
};

// One survey of one first-level mesh, as decoded (ReadFirstLevelMesh).
struct SurveyedMesh {
    Survey survey = Survey::Of1991;
    Datum datum = Datum::Tokyo;
    int mesh = 0;                     // first-level mesh code, e.g. 5339
    std::vector<std::uint8_t> cells;  // kMeshCells x kMeshCells, row 0 the northernmost
    SurveyOrigin origin = {};
    // What the reader passed over or took in doubt, in Japanese, one line
    // each, naming the source.
    std::vector<std::string> warnings = {};
};

// Two surveys of one mesh, cell by cell on the newer survey's grid, in the
// common classes (CommonCode). A cell is compared only when both surveys
// give it a class: where the older grid does not reach after the datum shift,
// or either survey has no data, it is not compared.
struct LandUseChange {
    int mesh = 0;
    Datum datum = Datum::Tokyo;  // of the grid compared on: the newer survey's
    SurveyOrigin olderOrigin;
    SurveyOrigin newerOrigin;
    std::vector<std::string> warnings;  // the older survey's, then the newer's
    GolfCourses golf = GolfCourses::OtherLand;
    std::vector<int> classes;      // the common codes of the table, in order
    std::vector<double> hectares;  // classes x classes, from (row) then to (column)
    double notComparedHectares = 0;
    // Per cell (row 0 the northernmost), the pair of places in `classes`:
    // older * (classes + 1) + newer, the place after the last for no class.
    // Left uninitialised until filled: the pages of a fresh array cost more
    // than the comparison.
    std::unique_ptr<std::uint8_t[]> pairs;

    double Hectares(int fromCode, int toCode) const;
    // The older and newer common code of a cell; 0 for both where it is not compared.
    int Before(std::size_t cell) const;
    int After(std::size_t cell) const;
};

// The older survey resampled onto the newer one's grid (nearest cell, by the
// declared datum shift) when their datums differ; origins and warnings are
// carried over. Throws Error when the two
// are of different meshes, when a mesh holds no cells, or when the shift
// cannot be set up.
LandUseChange CompareSurveys(const SurveyedMesh& older, const SurveyedMesh& newer);

}  // namespace kasumida
