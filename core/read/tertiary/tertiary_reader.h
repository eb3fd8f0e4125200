#pragma once

#include "core/read/land_use_reader.h"

namespace kasumida {

// The third-level mesh downloads of every survey, 1976 to 2021 (L03-a): a
// shapefile of one square polygon per third-level mesh (about 1 km) holding
// the area of each class, per first-level mesh.
extern const LandUseFormat kTertiaryMeshFormat;

}  // namespace kasumida
