#pragma once

#include <memory>
#include <string>

#include "core/read/land_use_reader.h"
#include "core/read/subdivided/subdivided_edition.h"

namespace kasumida {

// Today's downloads of every survey, 1976 to 2021: the subdivided mesh
// (L03-b), a shapefile of one square polygon per 100 m cell per first-level mesh.
extern const LandUseFormat kSubdividedMeshFormat;

// The urban subdivided mesh (L03-b-u) of 2009 to 2021: the same grid over
// the cities, with building land and other land told apart by kind.
extern const LandUseFormat kUrbanSubdividedMeshFormat;

// What the formats of the editions do, each for its own edition.

// A shapefile whose name is the edition's, or whose name is no edition's
// and whose table has the edition's fields or the shared ones.
bool RecognisesSubdividedMesh(SourceFile& file, const SubdividedEdition& edition);
// Reads the table, which tells its edition (ReadSubdividedMesh).
std::unique_ptr<LandUseReader> OpenSubdividedMesh(SourceFile& file, const ReadProgress& progress);
// A download's GML or GeoJSON of the edition: what to tell the user.
std::string SubdividedMeshInOtherForm(SourceFile& file, const SubdividedEdition& edition);

}  // namespace kasumida
