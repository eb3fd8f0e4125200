#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/read/byte_source.h"
#include "core/read/land_use_index.h"

namespace kasumida {

// The national unified text layout: a header record, then one mesh record
// per third-level mesh whose last 100 characters are its cells.
inline constexpr int kUnifiedCells = 100;
inline constexpr int kUnifiedMinLineLength = 3 + 2 + 8 + kUnifiedCells;

// The header from the first lines of a file, or nullopt with why it is not one.
std::optional<UnifiedTextHeader> ParseUnifiedTextHeader(std::span<const char> head, std::string& why);

// Why a mesh record is passed over.
enum class UnifiedRecordCheck {
    Placed,
    WrongLength,
    LayerCodeNotM,
    MeshSizeNot3,
    MeshCodeNotDigits,
    MeshCodeOutside,  // a second-level digit is 8 or 9
    BadCell,
};
inline constexpr int kUnifiedRecordCheckCount = 7;
std::string_view Describe(UnifiedRecordCheck check);

// A mesh record that can be placed: its first-level mesh and where its
// 10 x 10 block lies in it, in cells from the south and from the west.
struct UnifiedRecord {
    int firstLevelMesh = 0;
    int south = 0;
    int west = 0;
    std::string_view cells;  // 100 characters, southern row first, west to east
};
UnifiedRecordCheck CheckUnifiedRecord(std::string_view line, int lineLength, UnifiedRecord& record);

// The class codes (0..16) of a checked record's cells, in the order of its
// characters: the southern row first, west to east.
void UnifiedCellCodes(const UnifiedRecord& record, std::span<std::uint8_t, kUnifiedCells> codes);

// Receives the lines of a unified text file, without their line ends.
class UnifiedLineSink {
public:
    virtual ~UnifiedLineSink() = default;
    // A line longer than the reader keeps may come with overlong set and no text.
    virtual void Line(std::uint64_t offset, std::string_view line, bool overlong) = 0;
    virtual void End(std::uint64_t offset) { static_cast<void>(offset); }
};

// The least room ReadUnifiedLines needs for lines of lineLength characters.
constexpr std::size_t UnifiedReadRoom(int lineLength) { return 2 * static_cast<std::size_t>(lineLength) + 64; }

// Reads the lines in [offset, offset + size) (all of the rest when size is
// UINT64_MAX); offset must be a line start. A line feed ends a line, a
// carriage return right before it belongs to the line end, and the last line
// need not be terminated. Lines longer than keep characters are reported as
// overlong without being held. buffer must hold UnifiedReadRoom(keep) bytes.
void ReadUnifiedLines(ByteSource& source, std::uint64_t offset, std::uint64_t size, std::size_t keep,
                      UnifiedLineSink& sink, std::span<char> buffer);

}  // namespace kasumida
