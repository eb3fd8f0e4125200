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

int LandUseChange::Before(std::size_t cell) const
{
    const std::size_t stride = classes.size() + 1;
    const std::size_t older = pairs[cell] / stride, newer = pairs[cell] % stride;
    return older < classes.size() && newer < classes.size() ? classes[older] : 0;
}

int LandUseChange::After(std::size_t cell) const
{
    const std::size_t stride = classes.size() + 1;
    const std::size_t older = pairs[cell] / stride, newer = pairs[cell] % stride;
    return older < classes.size() && newer < classes.size() ? classes[newer] : 0;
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

    // Cells are counted by pair of places in the table (the place after the
    // last for "no class"), a row at a time.
    const std::size_t n = change.classes.size();
    const std::size_t stride = n + 1;
    const auto places = [&](Survey survey) {
        std::array<std::uint8_t, 256> table{};
        table.fill(static_cast<std::uint8_t>(n));
        for (int code = 0; code < kClassCodes; ++code) {
            const int common = CommonCode(survey, code, change.golf);
            const auto found = std::find(change.classes.begin(), change.classes.end(), common);
            if (found != change.classes.end())
                table[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(found - change.classes.begin());
        }
        return table;
    };
    const std::array<std::uint8_t, 256> olderPlace = places(older.survey);
    const std::array<std::uint8_t, 256> newerPlace = places(newer.survey);

    const GridShift shift(newer.mesh, older.datum, newer.datum);
    change.pairs = std::make_unique_for_overwrite<std::uint8_t[]>(cellCount);
    using Sums = std::array<double, 256>;
    const auto work = [&, olderPlace, newerPlace](int firstRow, int endRow, Sums& rowSums) {
        const std::uint8_t* olderCells = older.cells.data();
        const std::uint8_t* newerCells = newer.cells.data();
        std::uint8_t* pairCells = change.pairs.get();
        const auto none = static_cast<std::uint8_t>(n);
        const auto width = static_cast<std::uint8_t>(stride);
        // The older place times the stride, so that a pair is one addition.
        std::array<std::uint8_t, 256> olderBase{};
        for (std::size_t code = 0; code < olderBase.size(); ++code)
            olderBase[code] = static_cast<std::uint8_t>(olderPlace[code] * width);
        const auto noneBase = static_cast<std::uint8_t>(none * width);
        // Four sets of counts, so that a run of equal pairs does not wait on
        // one counter.
        std::array<std::array<std::uint16_t, 256>, 4> counts{};
        for (int row = firstRow; row < endRow; ++row) {
            const std::size_t offset = static_cast<std::size_t>(row) * kMeshCells;
            const std::uint8_t* cells = newerCells + offset;
            std::uint8_t* bins = pairCells + offset;
            int column = 0;
            const auto notInOlder = [&](int end) {
                for (; column < end; ++column)
                    bins[column] = static_cast<std::uint8_t>(noneBase + newerPlace[cells[column]]);
            };
            for (const GridRun& run : shift.Runs(row)) {
                notInOlder(run.begin);
                const std::uint8_t* from = olderCells + static_cast<std::ptrdiff_t>(run.row) * kMeshCells + run.columnOffset;
                for (; column < run.end; ++column)
                    bins[column] = static_cast<std::uint8_t>(olderBase[from[column]] + newerPlace[cells[column]]);
            }
            notInOlder(kMeshCells);
            for (auto& set : counts)
                set.fill(0);
            for (std::size_t k = 0; k < kMeshCells; k += 4) {
                ++counts[0][bins[k]];
                ++counts[1][bins[k + 1]];
                ++counts[2][bins[k + 2]];
                ++counts[3][bins[k + 3]];
            }
            const double area = CellHectares(newer.mesh, row);
            for (std::size_t bin = 0; bin < stride * stride; ++bin) {
                const unsigned total = counts[0][bin] + counts[1][bin] + counts[2][bin] + counts[3][bin];
                if (total != 0)
                    rowSums[bin] += total * area;
            }
        }
    };
    // One thread: a second one measured slower on a busy machine than the
    // loop it would share.
    Sums sums{};
    work(0, kMeshCells, sums);
    change.hectares.assign(n * n, 0.0);
    for (std::size_t a = 0; a <= n; ++a)
        for (std::size_t b = 0; b <= n; ++b) {
            const double value = sums[a * stride + b];
            if (a < n && b < n)
                change.hectares[a * n + b] = value;
            else
                change.notComparedHectares += value;
        }
    return change;
}

}  // namespace kasumida
