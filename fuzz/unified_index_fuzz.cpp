// Feeds arbitrary bytes as a unified text file through IndexUnifiedText and
// ReadUnifiedMesh and checks them against the layout written out plainly
// below: a malformed header refused with Error, the same records placed and
// skipped, the same byte ranges, every mesh decoded to the cell codes (0..16)
// whether the bytes come in one read or in many small ones.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/read/byte_source.h"
#include "core/error.h"
#include "core/read/land_use_index.h"
#include "core/read/unified/unified_index.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace kasumida;
using fuzz::Buffer;
using fuzz::Cells;
using fuzz::Decode;

[[noreturn]] void Fail(const char* what) { fuzz::Fail("unified_index_fuzz", what); }

struct Line {
    std::size_t start;
    std::size_t next;
    std::string_view text;
};

// The first line end of the file tells how all its lines end: a carriage
// return followed by anything but a line feed means carriage returns alone;
// otherwise lines end at a line feed, less a carriage return right before it.
std::vector<Line> Lines(std::string_view bytes)
{
    const std::string_view head = bytes.substr(0, 64 * 1024);
    const std::size_t first = head.find_first_of("\r\n");
    const bool carriageReturns = first != std::string_view::npos && head[first] == '\r' && first + 1 < head.size() &&
                                 head[first + 1] != '\n';
    const char terminator = carriageReturns ? '\r' : '\n';
    std::vector<Line> lines;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t end = bytes.find(terminator, i);
        if (end == std::string_view::npos) {
            lines.push_back({i, bytes.size(), bytes.substr(i)});
            break;
        }
        std::string_view text = bytes.substr(i, end - i);
        if (!carriageReturns && !text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        lines.push_back({i, end + 1, text});
        i = end + 1;
    }
    return lines;
}

constexpr std::string_view kCellCharacters = "0123456789ABCDEFG";

// The first-level mesh of a record that can be placed.
std::optional<int> Mesh(std::string_view text, int lineLength)
{
    if (text.size() != static_cast<std::size_t>(lineLength) || text.substr(0, 3) != "M  ")
        return std::nullopt;
    if (text.substr(3, 2) != " 3" && text.substr(3, 2) != "3 ")
        return std::nullopt;
    for (std::size_t i = 5; i < 13; ++i)
        if (text[i] < '0' || text[i] > (i == 9 || i == 10 ? '7' : '9'))
            return std::nullopt;
    if (text.substr(text.size() - 100).find_first_not_of(kCellCharacters) != std::string_view::npos)
        return std::nullopt;
    // Latitude part 30-68, longitude part 22-53: the meshes of Japan.
    const int latitude = (text[5] - '0') * 10 + (text[6] - '0');
    const int longitude = (text[7] - '0') * 10 + (text[8] - '0');
    if (latitude < 30 || latitude > 68 || longitude < 22 || longitude > 53)
        return std::nullopt;
    return latitude * 100 + longitude;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto header = ReadUnifiedTextHeader(bytes.substr(0, 64 * 1024));
    const auto whole = MemorySource(bytes);
    UnifiedIndex index;
    try {
        index = IndexUnifiedText(*whole);
    } catch (const Error&) {
        if (header)
            Fail("a file with a good header was refused");
        return 0;
    }
    if (!header || index.header.lineLength != header->lineLength)
        Fail("a file without a good header was indexed");

    const auto lines = Lines(bytes);
    std::map<int, std::vector<ByteRange>> meshes;
    std::vector<std::pair<int, std::string_view>> placed;
    int previous = -1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto mesh = Mesh(lines[i].text, header->lineLength);
        if (!mesh) {
            previous = -1;
            continue;
        }
        placed.emplace_back(*mesh, lines[i].text);
        auto& ranges = meshes[*mesh];
        if (previous == *mesh)
            ranges.back().size = lines[i].next - ranges.back().offset;
        else
            ranges.push_back({lines[i].start, lines[i].next - lines[i].start});
        previous = *mesh;
    }

    std::uint64_t skipped = 0;
    for (const auto& [reason, count] : index.skipped)
        skipped += count;
    if (index.records != placed.size() || index.records + skipped + 1 != lines.size() || index.lines != lines.size())
        Fail("the records placed and skipped do not add up to the lines");
    if (index.meshRecords != fuzz::RecordsPerMesh(placed))
        Fail("the records of a mesh are miscounted");
    if (index.meshes != meshes)
        Fail("the byte ranges differ from the layout");
    fuzz::CheckIndexHolds(
        "unified_index_fuzz", bytes,
        [](ByteSource& source, std::optional<std::uint64_t> near) -> LandUseIndex { return IndexUnifiedText(source, near); },
        true, index);

    fuzz::SplitSource split(bytes);
    for (const auto& [mesh, ranges] : index.meshes) {
        Cells& expected = Buffer(0);
        std::fill(expected.begin(), expected.end(), std::uint8_t{0});
        for (const auto& [lineMesh, text] : placed) {
            if (lineMesh != mesh)
                continue;
            const std::string_view cells = text.substr(text.size() - 100);
            for (std::size_t k = 0; k < 100; ++k) {
                const std::size_t row = 799 - (100 * static_cast<std::size_t>(text[9] - '0') +
                                               10 * static_cast<std::size_t>(text[11] - '0') + k / 10);
                const std::size_t column = 100 * static_cast<std::size_t>(text[10] - '0') +
                                           10 * static_cast<std::size_t>(text[12] - '0') + k % 10;
                expected[row * kMeshCells + column] = static_cast<std::uint8_t>(kCellCharacters.find(cells[k]));
            }
        }
        if (Decode(ReadUnifiedMesh, *whole, index, mesh, 1) != expected)
            Fail("a decoded mesh differs from the layout");
        if (Decode(ReadUnifiedMesh, split, index, mesh, 2) != expected)
            Fail("a decoded mesh changes when the bytes come in small reads");
    }
    return 0;
}
