#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/model/mesh_geometry.h"
#include "core/read/byte_source.h"
#include "core/read/land_use_index.h"

namespace kasumida {

// Whether the first bytes of a file look like .lus data: a first record
// whose mesh code is eight digits (the fifth and sixth 0-7), then plain text.
bool LooksLikeLusData(std::span<const char> head);

// Scans a .lus file once (twice when its lines end in bare line feeds) and
// finds where each first-level mesh's records lie. Throws Error when the
// source cannot be read. A large file whose source reads at offsets, its
// lines ending in carriage returns, is scanned in two halves side by side;
// splitNear splits it after the first line end from there whatever its size
// (for tests, which must give the same index as one pass).
LandUseIndex IndexLusData(ByteSource& source, std::optional<std::uint64_t> splitNear = std::nullopt);

// Decodes the records of first-level mesh `mesh` into cells, 800 x 800
// codes 0..15, row 0 the northernmost, column 0 the westernmost, exactly as
// the window's map reads them. Cells no record gives are 0; where records
// overlap, the later one wins.
void ReadLusMesh(ByteSource& source, const LandUseIndex& index, int mesh,
                 std::span<std::uint8_t, kMeshCells * kMeshCells> cells);

}  // namespace kasumida
