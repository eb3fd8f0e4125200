#pragma once

#include <cstdint>
#include <vector>

#include "core/read/datum.h"

namespace kasumida {

// Where each cell of a first-level mesh's grid on datum `onto` lies on the
// same mesh's grid on datum `from`: for each cell (row 0 the northernmost,
// kMeshCells x kMeshCells), the index of the cell of the `from` grid whose
// area holds its centre, or kOutsideMesh when that centre lies outside the
// mesh on `from`. Between Tokyo and JGD2000/JGD2011 the centres go through the
// Helmert shift the data is declared with (kTokyoToWgs84), computed by PROJ;
// JGD2000 and JGD2011 count as one. Throws Error when PROJ cannot set up the
// shift.
inline constexpr std::int32_t kOutsideMesh = -1;
std::vector<std::int32_t> ResampleMeshGrid(int mesh, Datum from, Datum onto);

// Whether two datums put a mesh code's grid in the same place.
bool SameGrid(Datum a, Datum b);

}  // namespace kasumida
