#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/datum.h"
#include "core/model/land_use_classes.h"
#include "core/read/shapefile/shapefile_parts.h"
#include "core/read/subdivided/subdivided_edition.h"

namespace kasumida {

// The subdivided-mesh downloads of every edition: one zip per first-level
// mesh holding an ESRI Shapefile with one square polygon per 100 m cell. Only the
// attribute table is needed to draw: each record names its cell by a
// 10-digit mesh code and carries the cell's class code.

// Whether these first bytes begin an attribute table with the fields of the
// edition's own or those the editions share.
bool LooksLikeEditionsTable(std::span<const char> head, const SubdividedEdition& edition);

// One first-level mesh of a subdivided-mesh download, as a raster.
struct SubdividedMesh {
    const SubdividedEdition* edition = nullptr;
    int firstLevelMesh = 0;  // 5339
    int year = 0;            // the survey's year (1976 ... 2021); 0 when neither the name nor the table tells
    Survey survey = Survey::Of2009;
    Datum datum = Datum::Tokyo;
    // kMeshCells x kMeshCells class codes, row 0 the northernmost, column 0 the
    // westernmost, 0 where no record gives the cell. One-character codes give
    // 0..16 as the unified text does, four-digit codes the value of the
    // letter whose place they carry (code / 100) or of their edition's table.
    std::vector<std::uint8_t> cells;
    std::uint64_t placed = 0;           // records placed
    std::vector<std::string> warnings;  // in Japanese, one line each
};

// Reads the attribute table into the mesh's raster, and tells the edition
// by the names, else by the fields, else by the codes. Throws Error with a
// Japanese description when the table cannot be read or its fields are none
// of the surveys' (naming the fields it has).
SubdividedMesh ReadSubdividedMesh(const ShapefileParts& parts);

// "L03-b-21" for the survey of 2021; "L03-b" when the year is not known.
std::string SubdividedDataCode(const SubdividedEdition& edition, int year);

}  // namespace kasumida
