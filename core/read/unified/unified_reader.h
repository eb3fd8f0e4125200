#pragma once

#include "core/read/land_use_reader.h"

namespace kasumida {

// The national unified text format: one file per prefecture and survey
// (L03-51M-13-tky.dat), a header record, then a record per third-level mesh.
extern const LandUseFormat kUnifiedTextFormat;

}  // namespace kasumida
