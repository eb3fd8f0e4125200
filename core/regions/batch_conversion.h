#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/regions/region_sources.h"

namespace kasumida {

// Every mesh of a region's files drawn as the window draws it, under the name
// the window proposes for its map (ProposedMapName, with ".bmp"; a file the
// window takes by its name is drawn whole under that name with ".bmp"), with
// its world file and CRS beside it; and each survey's legend once, under the
// name the window proposes for it ("L03-b-21-凡例.bmp", "LUS-凡例.bmp").

enum class Existing { Keep, Replace };

struct Conversion {
    JobOutcome outcome = JobOutcome::Completed;
    std::vector<std::filesystem::path> written;  // maps and legends, in the order written
    std::vector<std::filesystem::path> kept;     // files that existed and were kept
    std::vector<SourceProblem> problems;         // files not read, meshes refused
    std::vector<std::string> warnings;           // what the readers passed over; maps that could not be placed
};

// Describes every file first, so that a mesh two files hold of one survey is
// refused before any map is drawn; then reads each file again, one at a
// time, and draws and writes its maps. A map whose file, world file or CRS
// file exists is kept whole (none of the three written) unless `existing`
// says Replace; so is a legend. Throws Error when the folder cannot be made.
Conversion ConvertRegion(const RegionFiles& files, const MeshFilter& filter, const std::filesystem::path& folder,
                         Existing existing, const RegionProgress& progress);

}  // namespace kasumida
