#include "core/compare/land_use_change.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "core/compare/cell_pairs.h"
#include "core/compare/mesh_resampling.h"
#include "core/error.h"
#include "core/model/mesh_geometry.h"

namespace kasumida {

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
    change.datum = newer.datum;
    change.olderOrigin = older.origin;
    change.newerOrigin = newer.origin;
    change.warnings = older.warnings;
    change.warnings.insert(change.warnings.end(), newer.warnings.begin(), newer.warnings.end());
    change.golf = GolfCoursesBetween(older.survey, newer.survey);
    for (const LandUseClass& c : CommonClassification().classes)
        if (c.code != 0 && (c.code != kGolfCourseCode || change.golf == GolfCourses::OwnClass))
            change.classes.push_back(c.code);

    // Cells are counted by pair of places in the table (the place after the
    // last for "no class"), a row at a time.
    const std::size_t n = change.classes.size();
    const std::size_t stride = n + 1;
    // The vector pairing looks up the first 32 codes and gives every later
    // one the entry of 255 (PairTables).
    static_assert(kClassCodes <= 32);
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
    PairTables tables{places(older.survey), places(newer.survey)};
    // The older place times the stride, so that a pair is one addition.
    for (std::uint8_t& place : tables.olderBase)
        place = static_cast<std::uint8_t>(place * stride);
    // A byte that no survey's codes reach: the older cell of a place the
    // older grid does not cover, of no class.
    constexpr std::uint8_t kNoCell = 255;

    const GridShift shift(newer.mesh, older.datum, newer.datum);
    const std::vector<double> rowHectares = RowHectares(newer.mesh);
    change.pairs = std::make_unique_for_overwrite<std::uint8_t[]>(cellCount);
    const PairKind kind = FastestPairKind();
    std::array<double, 256> sums{};
    std::array<std::uint8_t, kMeshCells> olderRow;
    PairCounts counts{};
    for (int row = 0; row < kMeshCells; ++row) {
        const std::size_t offset = static_cast<std::size_t>(row) * kMeshCells;
        const std::span<const GridRun> runs = shift.Runs(row);
        // The older row as it lies under this one: straight from the older
        // mesh where it lies whole under it, else put together run by run.
        const std::uint8_t* olderCells = olderRow.data();
        if (runs.size() == 1 && runs[0].begin == 0 && runs[0].end == kMeshCells && runs[0].columnOffset == 0) {
            olderCells = older.cells.data() + static_cast<std::size_t>(runs[0].row) * kMeshCells;
        } else {
            int column = 0;
            for (const GridRun& run : runs) {
                std::fill(olderRow.begin() + column, olderRow.begin() + run.begin, kNoCell);
                std::copy_n(older.cells.data() + static_cast<std::ptrdiff_t>(run.row) * kMeshCells + run.columnOffset +
                                run.begin,
                            run.end - run.begin, olderRow.begin() + run.begin);
                column = run.end;
            }
            std::fill(olderRow.begin() + column, olderRow.end(), kNoCell);
        }
        std::uint8_t* bins = change.pairs.get() + offset;
        PairCells(kind, tables, olderCells, newer.cells.data() + offset, bins, kMeshCells);
        for (std::size_t k = 0; k < kMeshCells; k += 4) {
            ++counts[0][bins[k]];
            ++counts[1][bins[k + 1]];
            ++counts[2][bins[k + 2]];
            ++counts[3][bins[k + 3]];
        }
        AddPairCounts(kind, counts, stride * stride, rowHectares[static_cast<std::size_t>(row)], sums);
    }
    change.hectares.assign(n * n, 0.0);
    for (std::size_t a = 0; a <= n; ++a)
        for (std::size_t b = 0; b <= n; ++b) {
            const double value = sums[a * stride + b];
            if (a < n && b < n)
                change.hectares[a * n + b] = value;
            else
                change.notComparedHectares += value;
        }
    // A table of zeros would read as "nothing changed": where no cell has a
    // class in both surveys there is nothing to compare, and saying so is
    // the only true answer.
    if (std::all_of(change.hectares.begin(), change.hectares.end(), [](double area) { return area == 0; }))
        throw Error("1 次メッシュ " + std::to_string(newer.mesh) +
                    " の中に、2 つのデータがともに土地利用を示す区画がありません。\r比較できる区画がないため比較できません。");
    return change;
}

}  // namespace kasumida
