#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/read/byte_source.h"
#include "core/read/digit_checks.h"
#include "core/read/land_use_index.h"
#include "core/model/mesh_geometry.h"

namespace kasumida {

// The national unified text layout: a header record, then one mesh record
// per third-level mesh whose last 100 characters are its cells.
inline constexpr int kUnifiedCells = 100;
inline constexpr int kUnifiedMinLineLength = 3 + 2 + 8 + kUnifiedCells;

// The header record of a unified text file.
struct UnifiedTextHeader {
    std::string maker;     // columns 4-13, blanks trimmed ("GSI", "MLIT")
    std::string dataCode;  // columns 14-23, blanks trimmed ("L03-51M")
    int year = 0;          // columns 26-29
    int lineLength = 0;    // characters per line, columns 30-33
    long long totalLines = 0;  // columns 34-41
};

// The header from the first lines of a file, or nullopt with why it is not one.
std::optional<UnifiedTextHeader> ParseUnifiedTextHeader(std::span<const char> head, std::string& why);
std::optional<UnifiedTextHeader> ReadUnifiedTextHeader(std::span<const char> head);

// Whether these first bytes begin unified land-use text: a header record of
// one of the land-use data codes (L03-…).
bool LooksLikeUnifiedLandUse(std::span<const char> head);

// Why a mesh record is passed over.
enum class UnifiedRecordCheck {
    Placed,
    WrongLength,
    LayerCodeNotM,
    MeshSizeNot3,
    MeshCodeNotDigits,
    MeshCodeOutside,  // a second-level digit is 8 or 9
    BadCell,
    OutsideJapan,     // the first-level mesh is not one the mesh system gives Japan
};
inline constexpr int kUnifiedRecordCheckCount = 8;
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

// The layer code and mesh size of a record of third-level meshes, in either
// of the two spellings found in the files.
[[gnu::always_inline]] inline bool IsMeshSize3(const char* line)
{
    return std::memcmp(line, "M   3", 5) == 0 || std::memcmp(line, "M  3 ", 5) == 0;
}

// What ends the lines of a unified text file, as its header's line end
// tells: a line feed (a carriage return right before it belongs to the line
// end), or, in files from old conversions, a carriage return alone.
LineEnd UnifiedTextLineEnd(std::span<const char> head);

// Receives the lines of a unified text file, without their line ends: each
// line with where it starts and where the next one starts.
class UnifiedLineSink {
public:
    virtual ~UnifiedLineSink() = default;
    // A record of the header's length whose line end and fields have been
    // checked as it was found (as UnifiedScan says): what CheckUnifiedRecord
    // gives it.
    virtual void Record(std::uint64_t offset, std::uint64_t next, const UnifiedRecord& record) = 0;
    // Any other line. A line longer than the reader keeps comes with
    // overlong set and no text.
    virtual void Line(std::uint64_t offset, std::uint64_t next, std::string_view line, bool overlong) = 0;
    // In an index scan, `count` consecutive records of first-level mesh
    // `mesh`, all of one shape, filling [offset, next): what as many calls
    // of Record would tell the index, less the cells.
    virtual void Records(std::uint64_t offset, std::uint64_t next, int mesh, std::uint64_t count) = 0;
    // In a decode scan, once a record of the usual shape has shown its
    // stride (lineLength and the line end): takes as many whole records as
    // it can from [line, end), each `stride` bytes of that shape with its
    // line end where the first one had it, and returns the bytes taken,
    // leaving the first record it does not take to the plain way. What it
    // takes is what as many calls of Record would have been told.
    virtual std::size_t UsualRecords(const char* line, const char* end, std::size_t stride)
    {
        static_cast<void>(line);
        static_cast<void>(end);
        static_cast<void>(stride);
        return 0;
    }
};

// What a scan checks of the records it finds in place: everything (the
// index), or, for the ranges the index has already checked, only what keeps
// every store inside the mesh (the decoder): line ends, layer code and mesh
// code, but not the fields between nor the cells.
enum class UnifiedScan { Index, Decode };

// The least room ReadUnifiedLines needs for lines of lineLength characters.
constexpr std::size_t UnifiedReadRoom(int lineLength) { return 2 * static_cast<std::size_t>(lineLength) + 64; }

// Reads the lines in [offset, offset + size) (all of the rest when size is
// UINT64_MAX); offset must be a line start. The last line need not be
// terminated. Lines too long to be records are reported as overlong without
// being held. buffer must hold UnifiedReadRoom(lineLength)
// bytes. Records of the file's usual shape are checked in place, one stride
// after the other; whatever does not fit is split into lines the plain way.
void ReadUnifiedLines(ByteSource& source, std::uint64_t offset, std::uint64_t size, int lineLength,
                      LineEnd lineEnd, UnifiedScan scan, UnifiedLineSink& sink, std::span<char> buffer);

}  // namespace kasumida
