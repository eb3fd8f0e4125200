#include "core/compare/land_use_change.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "core/compare/mesh_resampling.h"
#include "core/error.h"
#include "core/read/land_use_index.h"

namespace kasumida {
namespace {

constexpr double kGrs80SemiMajorAxis = 6378137.0;
constexpr double kGrs80Flattening = 1.0 / 298.257222101;

// The area from the equator to latitude phi per radian of longitude, on the
// ellipsoid: b² (sin φ / (2 (1 − e² sin² φ)) + atanh(e sin φ) / (2e)).
double AreaToEquator(double latitudeDegrees)
{
    const double e2 = kGrs80Flattening * (2 - kGrs80Flattening);
    const double e = std::sqrt(e2);
    const double b2 = kGrs80SemiMajorAxis * kGrs80SemiMajorAxis * (1 - e2);
    const double s = std::sin(latitudeDegrees * std::numbers::pi / 180.0);
    return b2 * (s / (2 * (1 - e2 * s * s)) + std::atanh(e * s) / (2 * e));
}

using CommonTable = std::array<std::uint8_t, 256>;

CommonTable CommonCodes(Survey survey, GolfCourses golf)
{
    CommonTable table{};
    for (int code = 0; code < kClassCodes; ++code)
        table[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(CommonCode(survey, code, golf));
    return table;
}

}  // namespace

double EllipsoidBandArea(double southLatitude, double northLatitude, double longitudeSpan)
{
    return (AreaToEquator(northLatitude) - AreaToEquator(southLatitude)) * longitudeSpan * std::numbers::pi / 180.0;
}

double CellHectares(int mesh, int row)
{
    // Counted from the mesh's south edge in whole cells, so that every row's
    // edges fall on the same values whichever way they are summed.
    const double south = (mesh / 100) / 1.5;
    const int fromSouth = kMeshCells - 1 - row;
    return EllipsoidBandArea(south + fromSouth / 1200.0, south + (fromSouth + 1) / 1200.0, 1.0 / 800.0) / 10000.0;
}

double LandUseChange::Hectares(int fromCode, int toCode) const
{
    const auto from = std::find(classes.begin(), classes.end(), fromCode);
    const auto to = std::find(classes.begin(), classes.end(), toCode);
    if (from == classes.end() || to == classes.end())
        return 0;
    return hectares[static_cast<std::size_t>(from - classes.begin()) * classes.size() +
                    static_cast<std::size_t>(to - classes.begin())];
}

LandUseChange CompareSurveys(const SurveyedMesh& older, const SurveyedMesh& newer)
{
    constexpr std::size_t cellCount = static_cast<std::size_t>(kMeshCells) * kMeshCells;
    if (older.mesh != newer.mesh)
        throw Error("1 次メッシュが違うため比較できません（" + std::to_string(older.mesh) + " と " +
                    std::to_string(newer.mesh) + "）。");
    if (older.cells.size() != cellCount || newer.cells.size() != cellCount)
        throw Error("1 次メッシュ " + std::to_string(newer.mesh) + " の区画がそろっていません。");

    LandUseChange change;
    change.mesh = newer.mesh;
    change.golf = GolfCoursesBetween(older.survey, newer.survey);
    for (const LandUseClass& c : CommonClassification().classes)
        if (c.code != 0 && (c.code != kGolfCourseCode || change.golf == GolfCourses::OwnClass))
            change.classes.push_back(c.code);
    std::array<int, 256> place{};
    place.fill(-1);
    for (std::size_t i = 0; i < change.classes.size(); ++i)
        place[static_cast<std::size_t>(change.classes[i])] = static_cast<int>(i);

    const CommonTable olderCommon = CommonCodes(older.survey, change.golf);
    const CommonTable newerCommon = CommonCodes(newer.survey, change.golf);
    const std::vector<std::int32_t> source = ResampleMeshGrid(newer.mesh, older.datum, newer.datum);
    change.before.assign(cellCount, 0);
    change.after.assign(cellCount, 0);
    const std::size_t n = change.classes.size();
    change.hectares.assign(n * n, 0.0);
    // Cells are counted per row and class pair, and multiplied by the row's
    // area once, so that the sum does not depend on the order of the cells.
    std::vector<std::uint32_t> counts(n * n);
    for (int row = 0; row < kMeshCells; ++row) {
        std::fill(counts.begin(), counts.end(), 0U);
        std::uint32_t notCompared = 0;
        for (int column = 0; column < kMeshCells; ++column) {
            const std::size_t i = static_cast<std::size_t>(row) * kMeshCells + static_cast<std::size_t>(column);
            const std::int32_t from = source[i];
            const int a = from == kOutsideMesh ? 0 : olderCommon[older.cells[static_cast<std::size_t>(from)]];
            const int b = newerCommon[newer.cells[i]];
            const int pa = place[static_cast<std::size_t>(a)];
            const int pb = place[static_cast<std::size_t>(b)];
            if (a == 0 || b == 0 || pa < 0 || pb < 0) {
                ++notCompared;
                continue;
            }
            change.before[i] = static_cast<std::uint8_t>(a);
            change.after[i] = static_cast<std::uint8_t>(b);
            ++counts[static_cast<std::size_t>(pa) * n + static_cast<std::size_t>(pb)];
        }
        const double area = CellHectares(newer.mesh, row);
        for (std::size_t k = 0; k < counts.size(); ++k)
            change.hectares[k] += counts[k] * area;
        change.notComparedHectares += notCompared * area;
    }
    return change;
}

}  // namespace kasumida
