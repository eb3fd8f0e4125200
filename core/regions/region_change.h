#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/compare/change_outputs.h"
#include "core/regions/region_sources.h"

namespace kasumida {

// Two surveys of a region compared mesh by mesh: each side a file or a
// folder of one survey, the meshes both cover compared on the newer grid,
// their change maps put together into one mosaic over their bounding box,
// and the change table summed over them. Of one mesh, the outputs are those
// of a single-mesh comparison.

// One side: the land-use files of one survey that a file or folder holds.
struct RegionSide {
    std::filesystem::path source;  // as given
    SurveyOrigin origin;           // the survey, and the file or folder's name
    Survey survey = Survey::Lus;
    std::vector<RegionFile> files;  // described, and let go
    std::map<int, std::size_t> meshes;  // each mesh, and the file that holds it
    std::vector<SourceProblem> problems;  // files not read, meshes refused
};

// Describes the side's files, with the meshes of them asked for. Throws
// Error, in Japanese, when it holds no land-use data that can be compared
// (naming the first problem), or the data of more than one survey.
RegionSide DescribeRegionSide(const std::filesystem::path& source, const MeshFilter& filter,
                              const RegionProgress& progress);

// Refuses a pair that is not older and newer, as a single comparison does.
// Throws Error.
void CheckRegionPair(const RegionSide& older, const RegionSide& newer);

// The meshes both sides cover, of those asked for, in code order; notes names
// each mesh only one side covers, or neither. Throws Error when none is left:
// of one mesh asked for, saying which side lacks it, as a single comparison does.
std::vector<int> SharedMeshes(const RegionSide& older, const RegionSide& newer, const MeshFilter& filter,
                              std::vector<std::string>& notes);

struct RegionChange {
    JobOutcome outcome = JobOutcome::Completed;
    ChangeSummary summary;  // of the meshes compared
    // Meshes passed over, with why: nothing both surveys give a class, a
    // file that could not be read.
    std::vector<std::string> notes;
    std::vector<SourceProblem> problems;
};

// Compares the meshes, one at a time, and writes the change map (a mosaic of
// them at kMeshCells pixels a mesh, black where nothing was compared) with
// its world file and CRS, its legend and the table, each replacing its old
// self in one step. Throws Error when no mesh can be compared; of one mesh,
// when it cannot.
RegionChange CompareRegion(const RegionSide& older, const RegionSide& newer, const std::vector<int>& meshes,
                           const ChangeFiles& files, const RegionProgress& progress);

}  // namespace kasumida
