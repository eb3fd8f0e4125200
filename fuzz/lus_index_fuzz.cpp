// Feeds arbitrary bytes as a .lus file through IndexLusData and
// ReadLusMesh and checks them against the plain reading rules of
// fuzz/lus_reference.h: the same records placed and skipped, the same byte
// ranges (inside the input, consecutive records joined), every mesh decoded
// to the codes the rules give (0..15), whether the bytes come in one read or
// in many small ones, whether the file is scanned in one pass or in two
// parts, and whichever way lines of the usual shape are checked (the widest
// vectors, sixteen bytes at a time, or one line at a time).

#include <algorithm>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/read/byte_source.h"
#include "core/read/land_use_index.h"
#include "core/read/lus/lus_index.h"
#include "core/read/unified/record_shape.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/lus_reference.h"

namespace {

using namespace kasumida;
using fuzz::Buffer;
using fuzz::Cells;
using fuzz::Decode;

[[noreturn]] void Fail(const char* what) { fuzz::Fail("lus_index_fuzz", what); }

// The ways of checking lines of the usual shape this processor runs; none
// (nullopt) reads every line alone.
std::vector<std::optional<VectorKind>> LineChecks()
{
    std::vector<std::optional<VectorKind>> kinds = {std::nullopt};
    for (const auto kind : {VectorKind::Plain, VectorKind::Avx2,
                            VectorKind::Avx512})
        if (RunsVectorKind(kind))
            kinds.push_back(kind);
    return kinds;
}

// Each way in turn, back to the readers' own choice at the end.
template <typename Check>
void ForEachLineCheck(Check check)
{
    static const auto kinds = LineChecks();
    static const auto chosen = ReaderVectorKind();
    for (const auto& kind : kinds) {
        ChooseReaderVectorKind(kind);
        check();
    }
    ChooseReaderVectorKind(chosen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto whole = MemorySource(bytes);
    const LandUseIndex index = IndexLusData(*whole);

    // What the rules say: placed records by mesh, joined while consecutive.
    const auto lines = reference::LusLines(bytes);
    std::map<int, std::vector<ByteRange>> meshes;
    std::vector<std::pair<int, std::string_view>> placed;  // mesh, line
    int previous = -1;
    for (const auto& line : lines) {
        const std::string_view text = bytes.substr(line.start, line.end - line.start);
        const auto mesh = reference::LusMesh(text);
        if (!mesh) {
            previous = -1;
            continue;
        }
        placed.emplace_back(*mesh, text);
        auto& ranges = meshes[*mesh];
        if (previous == *mesh)
            ranges.back().size = line.next - ranges.back().offset;
        else
            ranges.push_back({line.start, line.next - line.start});
        previous = *mesh;
    }

    std::uint64_t skipped = 0;
    for (const auto& [reason, count] : index.skipped)
        skipped += count;
    if (index.records != placed.size() || index.records + skipped != lines.size())
        Fail("the records placed and skipped do not add up to the lines");
    if (index.meshRecords != fuzz::RecordsPerMesh(placed))
        Fail("the records of a mesh are miscounted");
    if (index.meshes != meshes)
        Fail("the byte ranges differ from the reading rules");
    fuzz::CheckIndexHolds("lus_index_fuzz", bytes, IndexLusData, false, index);
    // Which byte ends the lines matters only where there are lines: data
    // that starts with the end-of-file mark is not read any further.
    const bool lineFeeds = bytes.find('\r') == std::string_view::npos && bytes.find('\n') != std::string_view::npos;
    if (!lines.empty() && (index.lineEnd == LineEnd::LineFeed) != lineFeeds)
        Fail("the line end is not the one the rules choose");

    // Two parts scanned side by side, split where the bytes choose.
    if (!bytes.empty()) {
        const std::uint64_t near = std::hash<std::string_view>{}(bytes) % bytes.size();
        const LandUseIndex halves = IndexLusData(*whole, near);
        if (halves.meshes != index.meshes || halves.meshRecords != index.meshRecords || halves.records != index.records ||
            halves.skipped != index.skipped || halves.lineEnd != index.lineEnd)
            Fail("the index changes when the file is scanned in two parts");
    }
    ForEachLineCheck([&] {
        const LandUseIndex other = IndexLusData(*whole);
        if (other.meshes != index.meshes || other.meshRecords != index.meshRecords || other.records != index.records ||
            other.skipped != index.skipped || other.lineEnd != index.lineEnd)
            Fail("the index changes with the way usual lines are checked");
    });

    fuzz::SplitSource split(bytes);
    for (const auto& [mesh, ranges] : index.meshes) {
        Cells& expected = Buffer(0);
        std::fill(expected.begin(), expected.end(), std::uint8_t{0});
        for (const auto& [lineMesh, text] : placed) {
            if (lineMesh != mesh)
                continue;
            const auto fitted = reference::FitLusLine(text, 210);
            for (std::size_t k = 0; k < 100; ++k) {
                const std::size_t row = 799 - (100 * (fitted[4] - '0') + 10 * (fitted[6] - '0') + k / 10);
                const std::size_t column = 100 * (fitted[5] - '0') + 10 * (fitted[7] - '0') + k % 10;
                expected[row * kMeshCells + column] = static_cast<std::uint8_t>(reference::LusCellCode(fitted, k));
            }
        }
        if (Decode(ReadLusMesh, *whole, index, mesh, 1) != expected)
            Fail("a decoded mesh differs from the reading rules");
        if (Decode(ReadLusMesh, split, index, mesh, 2) != expected)
            Fail("a decoded mesh changes when the bytes come in small reads");
        ForEachLineCheck([&, mesh = mesh] {
            if (Decode(ReadLusMesh, *whole, index, mesh, 1) != expected)
                Fail("a decoded mesh changes with the way usual lines are checked");
        });
    }
    return 0;
}
