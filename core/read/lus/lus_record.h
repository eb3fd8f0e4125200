#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/read/lus/lus_lines.h"

namespace kasumida {

// Where a record's 10 x 10 block lies in its first-level mesh, in cells
// counted from the south and from the west: digits 5 and 7 of the mesh code
// give the second- and third-level rows, digits 6 and 8 the columns. A
// character that is not a digit reads 0; there is no range check.
struct LusBlock {
    int south = 0;
    int west = 0;
};
LusBlock PlaceLusRecord(const LusLine& line);

// Whether the placement characters are digits that put the block inside a
// first-level mesh (the fifth and sixth 0-7). The window paints every line,
// but a file in which no line does so holds no land-use data.
bool LusBlockInMesh(const LusLine& line);

// Whether a record can be placed on the earth, for the index: the window
// paints every record, but only these belong to a first-level mesh.
enum class LusPlacement {
    Placed,
    EmptyLine,
    FirstLevelNotDigits,
    SecondLevelNotZeroToSeven,
    ThirdLevelNotDigits,
    FirstLevelOutsideJapan,  // counted by the index, which alone knows the range
};
inline constexpr int kLusPlacementCount = 6;
LusPlacement CheckLusPlacement(const LusLine& line, int& firstLevelMesh);
std::string_view Describe(LusPlacement placement);

// The land-use codes (0..15) of a record's 100 cells, k = 10 x row from the
// south + column from the west. The line must be fitted to kRecordLength.
using LusCellCodes = std::array<std::uint8_t, 100>;
void ReadLusCells(const LusLine& line, LusCellCodes& codes);
// The same from the 200 characters of the fields, one byte each.
void ReadLusCells(const unsigned char* fields, LusCellCodes& codes);

// Stores the codes of 100 fields of two digits each in rows of ten, row r
// from the south at southRow + r x northward, with AVX2. Returns false
// when a field is anything else: the rows then hold nothing of use and
// must be stored again from ReadLusCells. Only where the processor has AVX2.
bool StoreTwoDigitCellRows(const unsigned char* fields, std::uint8_t* southRow, std::ptrdiff_t northward);
// The same with AVX-512BW, whose masked stores take a row of ten at once.
bool StoreTwoDigitCellRowsAvx512(const unsigned char* fields, std::uint8_t* southRow, std::ptrdiff_t northward);

// The value of a two-character cell field by the leading-number rule,
// rounded half to even (before code reduction).
int ReadCellField(std::string_view field);

}  // namespace kasumida
