#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/model/mesh_geometry.h"
#include "core/read/byte_source.h"
#include "core/read/land_use_index.h"
#include "core/read/unified/unified_text.h"

namespace kasumida {

// The index of a unified text file, with its header.
struct UnifiedIndex : LandUseIndex {
    UnifiedTextHeader header;
};

// Reads the header, then scans the whole file once and finds where each
// first-level mesh's records lie. Throws Error when the source cannot be
// read or its header is malformed. A large file whose source reads at
// offsets is scanned in two halves side by side; splitNear splits it after
// the first line end from there whatever its size (for tests, which must
// give the same index as one pass).
UnifiedIndex IndexUnifiedText(ByteSource& source, std::optional<std::uint64_t> splitNear = std::nullopt);

// Decodes the records of first-level mesh `mesh` into cells, 800 x 800
// class codes 0..16, row 0 the northernmost, column 0 the westernmost. Cells
// no record gives are 0; where records overlap, the later one wins.
void ReadUnifiedMesh(ByteSource& source, const UnifiedIndex& index, int mesh,
                     std::span<std::uint8_t, kMeshCells * kMeshCells> cells);

}  // namespace kasumida
