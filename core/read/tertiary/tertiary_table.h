#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/model/datum.h"
#include "core/model/land_use_classes.h"
#include "core/read/land_use_reader.h"
#include "core/read/shapefile/shapefile_parts.h"

namespace kasumida {

// The third-level mesh downloads (L03-a): one zip per first-level mesh
// holding an ESRI Shapefile with one square polygon per third-level mesh
// (about 1 km) and, in its attribute table, the area of each class in the
// cell in square metres. Only the table is needed: each record names its
// cell by the 8-digit third-level mesh code.

// Whether these first bytes begin an attribute table with the fields of a
// third-level mesh download.
bool LooksLikeTertiaryMeshTable(std::span<const char> head);

// One first-level mesh of a third-level mesh download.
struct TertiaryMesh {
    int firstLevelMesh = 0;  // 5339
    int year = 0;            // the survey's year (1976 ... 2021); 0 when neither the name nor the table tells
    Survey survey = Survey::Of2009;
    Datum datum = Datum::Tokyo;
    // The area fields in the table's order, each with its class and that
    // class's cell value in the survey's 100 m data.
    std::vector<AreaField> fields;
    // kTertiaryCells x kTertiaryCells, row 0 the northernmost: per field, the
    // areas in square metres (0 where no record gives the cell), and the
    // value of the class of the largest area.
    std::vector<std::vector<std::uint32_t>> areas;
    std::vector<std::uint8_t> values;
    std::uint64_t placed = 0;           // records placed
    std::vector<std::string> warnings;  // in Japanese, one line each
};

// Reads the attribute table. Throws Error with a Japanese description when
// the table cannot be read or its fields are none of the surveys' (naming
// the fields it has).
TertiaryMesh ReadTertiaryMesh(const ShapefileParts& parts);

// "L03-a-16" for the survey of 2016; "L03-a" when the year is not known.
std::string TertiaryDataCode(int year);

}  // namespace kasumida
