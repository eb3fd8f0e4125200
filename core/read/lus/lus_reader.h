#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/read/byte_source.h"
#include "core/read/land_use_reader.h"
#include "core/read/lus/lus_record.h"

namespace kasumida {

// The .lus files of the floppy-disk edition, the window's own format.
extern const LandUseFormat kLusFormat;

// The window's rule for .lus files: the last four characters are exactly
// ".lus" or ".LUS"; a mixed-case ending is not one.
bool HasLusName(std::string_view name);

// Receives each record of a .lus file read whole: where its block lies and
// its 100 cell codes, to store on a grid of its own, later records over
// earlier ones, cells off the grid dropped.
using LusRecordSink = std::function<void(const LusBlock& block, const LusCellCodes& codes)>;

// Reads a .lus file whole from its start, as the window has always drawn
// one: every line a record, placed by the placement digits of its mesh code
// alone (a character that is not a digit reads 0) whatever first-level mesh
// it names. progress is called once per record with its mesh code, before
// the record reaches store. Returns the records whose placement digits put
// them inside a first-level mesh; nothing when progress answered Stop.
std::optional<std::uint64_t> ReadLusRecords(ByteSource& source, const ReadProgress& progress, const LusRecordSink& store);

// The same onto one first-level mesh's 800 x 800 cells: values holds codes
// 0..15, 0 where no record reached.
std::optional<MeshRead> ReadLusWhole(ByteSource& source, const ReadProgress& progress);

}  // namespace kasumida
