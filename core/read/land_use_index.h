#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/read/byte_source.h"
#include "core/read/lus/lus_lines.h"

namespace kasumida {

// The two layouts land-use mesh data comes in: the floppy-disk ".lus" files
// the window converts, and the national unified text format the data is
// downloaded in today.
enum class DataFormat { Lus, UnifiedText };

// The header record of a unified text file.
struct UnifiedTextHeader {
    std::string maker;     // columns 4-13, blanks trimmed ("GSI", "MLIT")
    std::string dataCode;  // columns 14-23, blanks trimmed ("L03-51M")
    int year = 0;          // columns 26-29
    int lineLength = 0;    // characters per line, columns 30-33
    long long totalLines = 0;  // columns 34-41
};

// Cheap checks on the first bytes of a file (a few kilobytes at most).
bool LooksLikeLusData(std::span<const char> head);
std::optional<UnifiedTextHeader> ReadUnifiedTextHeader(std::span<const char> head);

inline constexpr int kMeshCells = 800;  // cells along each side of a first-level mesh

// Whether a first-level mesh code (`pp uu`) is one the mesh system gives
// Japan: latitude part 30-68, longitude part 22-53. Any other four digits
// would stretch a map of Japan over half the globe.
constexpr bool InJapan(int firstLevelMesh)
{
    const int latitude = firstLevelMesh / 100;
    const int longitude = firstLevelMesh % 100;
    return latitude >= 30 && latitude <= 68 && longitude >= 22 && longitude <= 53;
}

// Where one first-level mesh's records lie in the file.
struct ByteRange {
    std::uint64_t offset;
    std::uint64_t size;

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// What one pass over a file found: for every first-level mesh present (its
// 4-digit code, latitude part first, e.g. 5339), the byte ranges holding its
// records, so that one mesh can be decoded without reading the rest.
// Consecutive records of one mesh share a range, so a file that keeps each
// mesh's records together needs a handful of ranges. Memory bound: one
// 16-byte range per placed record at worst (records alternating between
// meshes), plus a map entry for each of the at most 39 x 32 first-level
// meshes of Japan; the ranges' vectors are trimmed to their size.
struct LandUseIndex {
    DataFormat format = DataFormat::Lus;
    std::optional<UnifiedTextHeader> header;  // unified text only
    // What ended the lines: in a .lus file a carriage return (swallowing a
    // line feed after it) or a line feed alone; in unified text a line feed
    // (with or without a carriage return before it) or a carriage return alone.
    LusLineEnd lineEnd = LusLineEnd::CarriageReturn;
    std::map<int, std::vector<ByteRange>> meshes;
    std::map<int, std::uint64_t> meshRecords;  // records placed in each mesh of `meshes`
    std::uint64_t records = 0;  // records placed on the earth
    std::uint64_t lines = 0;    // unified text: lines read, the header's included
    // Records passed over, by reason (a short English phrase), with counts.
    std::map<std::string, std::uint64_t> skipped;
};

// Scans the whole source once (twice for a .lus file whose lines end in bare
// line feeds). Throws Error when the source cannot be read, or when a unified
// text file's header is malformed. A large file whose source reads at
// offsets is scanned in two halves side by side (a .lus file only where a
// carriage return ends its lines); splitNear splits it after the first line
// end from there whatever its size (for tests, which must give the same
// index as one pass).
LandUseIndex IndexLandUseData(ByteSource& source, DataFormat format,
                              std::optional<std::uint64_t> splitNear = std::nullopt);

// Decodes the records of first-level mesh `mesh` into cells, 800 x 800 class
// codes, row 0 the northernmost, column 0 the westernmost. Cells no record
// gives are 0; where records overlap, the later one wins. A .lus file gives
// codes 0..15 exactly as the window's map; a unified text file gives 0..16.
void ReadFirstLevelMesh(ByteSource& source, const LandUseIndex& index, int mesh,
                        std::span<std::uint8_t, kMeshCells * kMeshCells> cells);

}  // namespace kasumida
