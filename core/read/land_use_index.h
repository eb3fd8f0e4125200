#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/read/byte_source.h"
#include "core/read/progress_source.h"

namespace kasumida {

// What the indexes of the two text layouts (.lus files and the unified text)
// share: where each first-level mesh's records lie, collected in one pass,
// and the scan in two halves side by side that large files take.

// Which byte ends a line: a carriage return (a line feed right after it
// belonging to the same line end), or a line feed (a carriage return right
// before it belonging to it in the unified text).
enum class LineEnd { CarriageReturn, LineFeed };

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
    LineEnd lineEnd = LineEnd::CarriageReturn;
    std::map<int, std::vector<ByteRange>> meshes;
    std::map<int, std::uint64_t> meshRecords;  // records placed in each mesh of `meshes`
    std::uint64_t records = 0;  // records placed on the earth
    std::uint64_t lines = 0;    // lines read (the unified text counts them, its header's included)
    // Records passed over, by reason (a short English phrase), with counts.
    std::map<std::string, std::uint64_t> skipped;
};

// Collects the byte ranges of placed records. A record's bytes run from its
// line start to the next line start (or the end of the data), so that
// consecutive records of one mesh join into one range.
class RangeCollector {
public:
    explicit RangeCollector(LandUseIndex& index) : index_(index) {}

    // A line starts at offset: the record before it, if placed, ends there.
    void LineStart(std::uint64_t offset) { Close(offset); }

    void Placed(int mesh, std::uint64_t offset)
    {
        pending_ = true;
        pendingMesh_ = mesh;
        pendingOffset_ = offset;
    }

    void Close(std::uint64_t end)
    {
        if (!pending_)
            return;
        pending_ = false;
        Add(pendingMesh_, pendingOffset_, end);
    }

    // A placed record whose end is known.
    void Add(int mesh, std::uint64_t offset, std::uint64_t next);

    // count placed records filling [offset, next).
    void AddRun(int mesh, std::uint64_t offset, std::uint64_t next, std::uint64_t count);

private:
    LandUseIndex& index_;
    bool pending_ = false;
    int pendingMesh_ = 0;
    std::uint64_t pendingOffset_ = 0;
    int lastMesh_ = -1;
    std::vector<ByteRange>* lastRanges_ = nullptr;
    std::uint64_t* lastCount_ = nullptr;
};

// Counts by reason in a plain array while scanning; names them at the end
// with the reader's Describe(Reason).
template <typename Reason, int kCount>
class SkipCounter {
public:
    void Count(Reason reason, std::uint64_t times = 1) { counts_[static_cast<std::size_t>(reason)] += times; }
    void Into(std::map<std::string, std::uint64_t>& skipped) const
    {
        for (int i = 0; i < kCount; ++i)
            if (counts_[static_cast<std::size_t>(i)] > 0)
                skipped[std::string(Describe(static_cast<Reason>(i)))] += counts_[static_cast<std::size_t>(i)];
    }

private:
    std::array<std::uint64_t, kCount> counts_{};
};

// Adds the index of the part that follows; a run of one mesh's records
// across the boundary becomes one range, as one pass would have made it.
void Append(LandUseIndex& index, LandUseIndex&& part);

// Trims the ranges' vectors, which grew by doubling: a file whose meshes
// interleave would otherwise keep up to twice the room its ranges need.
void TrimRanges(LandUseIndex& index);

// The ranges of one mesh's records, the cells made ready for them: a mesh
// with a record for each of its third-level meshes is zeroed only where
// records turn out missing (full: the decoder zeroes what it did not
// write), any other at once. Null ranges: the index holds no such mesh.
struct MeshRanges {
    const std::vector<ByteRange>* ranges = nullptr;
    bool full = false;
};
MeshRanges PrepareMeshCells(const LandUseIndex& index, int mesh, std::span<std::uint8_t> cells);

// Runs scan (the index of a layout) over source while telling report how
// many bytes it has read; nothing when the report answered Stop. A stop
// makes the rest of the file look missing, which the scan may take for a
// fault: once stopped, its answer does not matter.
template <typename Scan>
auto ScanTelling(ByteSource& source, const ProgressSource::Report& report, Scan scan)
    -> std::optional<decltype(scan(source))>
{
    ProgressSource telling(source, report);
    std::optional<decltype(scan(source))> index;
    try {
        index = scan(telling);
    } catch (const Error&) {
        if (!telling.Stopped())
            throw;
    }
    if (telling.Stopped())
        return std::nullopt;
    return index;
}

// Reads bytes.size() bytes from offset, fewer only at the end of the source.
std::size_t ReadFully(ByteSource& source, std::uint64_t offset, std::span<char> bytes);

// Whether the source is read in two threads at once.
bool ReadsInTwoThreads(const ByteSource& source);

// Where a scan is split in two: at the line start lineStartFrom(near, size)
// finds from splitNear when it is given (tests), otherwise from the middle
// of a large file that two threads can read; nullopt for one pass.
template <typename LineStartFrom>
std::optional<std::uint64_t> SplitPoint(const ByteSource& source, bool twoThreads,
                                        std::optional<std::uint64_t> splitNear, LineStartFrom lineStartFrom)
{
    // Below this size a second thread costs more than it saves.
    constexpr std::uint64_t kSplitBytes = 4 << 20;
    const std::optional<std::uint64_t> size = source.Size();
    if (!splitNear && size && *size >= kSplitBytes && twoThreads)
        splitNear = *size / 2;
    return splitNear && size && *splitNear < *size ? lineStartFrom(*splitNear, *size) : std::nullopt;
}

// Two scans side by side, each over a reader of its own where the source
// reads at offsets from two threads, one after the other where it does not.
template <typename First, typename Second>
std::pair<LandUseIndex, LandUseIndex> ScanSideBySide(ByteSource& source, bool twoThreads, First first, Second second)
{
    OffsetReader firstReader(source);
    OffsetReader secondReader(source);
    std::pair<LandUseIndex, LandUseIndex> parts;
    if (!twoThreads) {
        parts.first = first(firstReader);
        parts.second = second(secondReader);
        return parts;
    }
    std::exception_ptr failure;
    std::thread other([&] {
        try {
            parts.second = second(secondReader);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        parts.first = first(firstReader);
    } catch (...) {
        other.join();
        throw;
    }
    other.join();
    if (failure)
        std::rethrow_exception(failure);
    return parts;
}

}  // namespace kasumida
