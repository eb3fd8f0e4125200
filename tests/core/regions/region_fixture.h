#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/model/mesh_geometry.h"
#include "tests/core/read/subdivided_fixture.h"
#include "tests/core/test_support.h"

namespace kasumida::testing {

// Two surveys of two first-level meshes side by side, east and west, as a
// prefecture's downloads lie in folders: 1976 (Tokyo datum, one-character
// codes) with one mesh in a subfolder, and 2021 (JGD2011, four-digit codes
// with railways and golf courses). Each mesh holds four third-level meshes
// of patterned classes, its own pattern, so that a mesh or a row mistaken
// for another changes the sums.
struct RegionSurvey {
    const char* dataCode;
    const char* folder;
    SubdividedFields fields;
    std::vector<std::string> codes;   // the cell codes, as the file holds them
    std::vector<int> common;          // the common class of each, golf courses their own
    std::string ZipStem(int mesh) const
    {
        const std::string code = dataCode;
        return code + "_" + std::to_string(mesh) + (fields.codeWidth == 4 ? "-jgd2011_GML" : "_GML");
    }
};

inline const RegionSurvey kRegion1976{"L03-b-76", "1976", k1976Fields, {"1", "2", "5", "7", "A", "F"}, {1, 2, 5, 7, 10, 15}};
inline const RegionSurvey kRegion2021{
    "L03-b-21", "2021", k2021Fields, {"0100", "0200", "0500", "0700", "0902", "1600"}, {1, 2, 5, 7, 9, 16}};

inline const std::vector<std::string> kThirdLevel{"4500", "4501", "4510", "4511"};

// The cells of a survey's mesh: the codes rotated by the mesh, so that
// each mesh has a pattern of its own.
inline std::vector<SubdividedCell> RegionCells(const RegionSurvey& survey, int mesh)
{
    std::vector<std::string> codes = survey.codes;
    std::rotate(codes.begin(), codes.begin() + mesh % static_cast<int>(codes.size()), codes.end());
    return PatternedCells(std::to_string(mesh), codes, kThirdLevel);
}

// What a mesh holds, by common class, in hectares: each cell's own area.
inline std::map<int, double> ExpectedHectares(const RegionSurvey& survey, int mesh)
{
    std::map<int, double> hectares;
    for (const SubdividedCell& cell : RegionCells(survey, mesh)) {
        const auto digit = [&](std::size_t at) { return cell.mesh[at] - '0'; };
        const int fromSouth = digit(4) * 100 + digit(6) * 10 + digit(8);
        const auto at = std::find(survey.codes.begin(), survey.codes.end(), cell.code) - survey.codes.begin();
        hectares[survey.common[static_cast<std::size_t>(at)]] += CellHectares(mesh, kMeshCells - 1 - fromSouth);
    }
    return hectares;
}

inline std::filesystem::path WriteRegionZip(const std::filesystem::path& folder, const RegionSurvey& survey, int mesh)
{
    std::filesystem::create_directories(folder);
    const std::string stem = survey.ZipStem(mesh);
    const std::filesystem::path path = folder / (stem + ".zip");
    WriteBytes(path, SubdividedZip(stem, RegionCells(survey, mesh), survey.fields));
    return path;
}

// dir/1976 (5339, and more/5340) and dir/2021 (5339 and 5340).
inline void WriteRegion(const TempDir& dir)
{
    WriteRegionZip(dir / "1976", kRegion1976, 5339);
    WriteRegionZip(dir / "1976" / "more", kRegion1976, 5340);
    WriteRegionZip(dir / "2021", kRegion2021, 5339);
    WriteRegionZip(dir / "2021", kRegion2021, 5340);
}

}  // namespace kasumida::testing
