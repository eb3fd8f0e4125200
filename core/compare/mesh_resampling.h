#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/model/datum.h"

namespace kasumida {

// Whether two datums put a mesh code's grid in the same place: JGD2000 and
// JGD2011 count as one.
bool SameGrid(Datum a, Datum b);

// Columns [begin, end) of a row of the newer grid whose centres lie in
// older row `row`, column c + columnOffset.
struct GridRun {
    int begin;
    int end;
    int row;
    int columnOffset;
};

// Where the cells of a first-level mesh's grid on datum `onto` lie on the
// same mesh's grid on datum `from`: each cell takes the cell of the `from`
// grid whose area holds its centre, by the Helmert shift the data is declared
// with (kTokyoToWgs84), computed with PROJ. Cells whose centre lies outside
// the mesh on `from` are in no run.
class GridShift {
public:
    // Throws Error when PROJ cannot set up the shift.
    GridShift(int mesh, Datum from, Datum onto);

    // The runs of row `row` (0 the northernmost), in column order.
    std::span<const GridRun> Runs(int row) const
    {
        return std::span(runs_).subspan(rowStart_[static_cast<std::size_t>(row)],
                                        rowStart_[static_cast<std::size_t>(row) + 1] -
                                            rowStart_[static_cast<std::size_t>(row)]);
    }

private:
    std::vector<GridRun> runs_;
    std::vector<std::size_t> rowStart_;
};

// The same cell by cell: the index of the `from` cell of each `onto` cell
// (row 0 the northernmost, kMeshCells x kMeshCells), or kOutsideMesh.
inline constexpr std::int32_t kOutsideMesh = -1;
std::vector<std::int32_t> ResampleMeshGrid(int mesh, Datum from, Datum onto);

}  // namespace kasumida
