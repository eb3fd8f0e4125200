#pragma once

#include "core/read/land_use_reader.h"

namespace kasumida {

// Today's downloads of every survey, 1976 to 2021: the subdivided mesh
// (L03-b), a shapefile of one square polygon per 100 m cell per first-level mesh.
extern const LandUseFormat kSubdividedMeshFormat;

}  // namespace kasumida
