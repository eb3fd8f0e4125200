#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/model/datum.h"
#include "core/model/land_use_classes.h"
#include "core/read/shapefile/shapefile_parts.h"

namespace kasumida {

// The subdivided-mesh downloads (L03-b): one zip per first-level mesh holding
// an ESRI Shapefile with one square polygon per 100 m cell. Only the
// attribute table is needed to draw: each record names its cell by a
// 10-digit mesh code and carries the cell's class code.

// The fields of each convention, UTF-8 and as CP932 bytes: the mesh code,
// the class code, and the photo date that marks 2016 and 2021.
struct FieldConvention {
    std::string_view mesh;
    std::string_view code;
    std::string_view photoDate;
    std::string_view meshCp932;
    std::string_view codeCp932;
    std::string_view photoDateCp932;
};
inline constexpr FieldConvention kFieldConventions[] = {
    // 1976 to 2006, and 2021 with L03b_003 as the photo date.
    {"L03b_001", "L03b_002", "L03b_003", "L03b_001", "L03b_002", "L03b_003"},
    // 2009 to 2016.
    {"メッシュ", "土地利用種", "撮影年月日", "\x83\x81\x83\x62\x83\x56\x83\x85", "\x93\x79\x92\x6e\x97\x98\x97\x70\x8e\xed",
     "\x8e\x42\x89\x65\x94\x4e\x8c\x8e\x93\xfa"},
};

// Whether these first bytes begin an attribute table with the fields of a
// subdivided-mesh download.
bool LooksLikeSubdividedMeshTable(std::span<const char> head);

// One first-level mesh of a subdivided-mesh download, as a raster.
struct SubdividedMesh {
    int firstLevelMesh = 0;  // 5339
    int year = 0;            // the survey's year (1976 ... 2021); 0 when neither the name nor the table tells
    Survey survey = Survey::Of2009;
    Datum datum = Datum::Tokyo;
    // kMeshCells x kMeshCells class codes, row 0 the northernmost, column 0 the
    // westernmost, 0 where no record gives the cell. One-character codes give
    // 0..16 as the unified text does, four-digit codes code / 100, 0902 鉄道 17.
    std::vector<std::uint8_t> cells;
    std::uint64_t placed = 0;           // records placed
    std::vector<std::string> warnings;  // in Japanese, one line each
};

// Reads the attribute table into the mesh's raster. Throws Error with a
// Japanese description when the table cannot be read or its fields are none
// of the surveys' (naming the fields it has).
SubdividedMesh ReadSubdividedMesh(const ShapefileParts& parts);

// "L03-b-21" for the survey of 2021; "L03-b" when the year is not known.
std::string SubdividedDataCode(int year);

}  // namespace kasumida
