/*
 * Builds and combines LandUseIndex values: RangeCollector merges a record into its mesh's last
 * range when they touch, and Append joins a second half's index onto the first.
 */
#include "core/read/land_use_index.h"

#include <algorithm>

namespace kasumida {

void RangeCollector::Add(int mesh, std::uint64_t offset, std::uint64_t next)
{
    // Consecutive records usually share a mesh, so the map lookups are cached; pointers into
    // std::map values stay valid as other keys are inserted.
    if (mesh != lastMesh_) {
        lastRanges_ = &index_.meshes[mesh];
        lastCount_ = &index_.meshRecords[mesh];
        lastMesh_ = mesh;
    }
    ++*lastCount_;
    ++index_.records;
    // For example, a last range {100, 50} ends at 150, so a record at 150 with next 180 widens it
    // to {100, 80}.
    if (!lastRanges_->empty() && lastRanges_->back().offset + lastRanges_->back().size == offset)
        lastRanges_->back().size = next - lastRanges_->back().offset;
    else
        lastRanges_->push_back({offset, next - offset});
}

void RangeCollector::AddRun(int mesh, std::uint64_t offset, std::uint64_t next, std::uint64_t count)
{
    // Add counts one record and the rest of the run is added here, so count must be at least 1.
    Add(mesh, offset, next);
    *lastCount_ += count - 1;
    index_.records += count - 1;
}

void Append(LandUseIndex& index, LandUseIndex&& part)
{
    for (auto& [mesh, ranges] : part.meshes) {
        std::vector<ByteRange>& into = index.meshes[mesh];
        auto from = ranges.begin();
        // Vectors built by Add are never empty, so from can be dereferenced here.
        if (!into.empty() && into.back().offset + into.back().size == from->offset)
            into.back().size += (from++)->size;
        into.insert(into.end(), from, ranges.end());
    }
    for (const auto& [mesh, count] : part.meshRecords)
        index.meshRecords[mesh] += count;
    for (const auto& [reason, count] : part.skipped)
        index.skipped[reason] += count;
    index.records += part.records;
    index.lines += part.lines;
}

void TrimRanges(LandUseIndex& index)
{
    for (auto& [mesh, ranges] : index.meshes)
        ranges.shrink_to_fit();
}

MeshRanges PrepareMeshCells(const LandUseIndex& index, int mesh, std::span<std::uint8_t> cells)
{
    const auto found = index.meshes.find(mesh);
    const auto records = index.meshRecords.find(mesh);
    const bool full =
        found != index.meshes.end() && records != index.meshRecords.end() && records->second >= 80 * 80;
    if (!full)
        std::fill(cells.begin(), cells.end(), std::uint8_t{0});
    return {found == index.meshes.end() ? nullptr : &found->second, full};
}

std::size_t ReadFully(ByteSource& source, std::uint64_t offset, std::span<char> bytes)
{
    std::size_t held = 0;
    while (held < bytes.size()) {
        const std::size_t count = source.ReadAt(offset + held, bytes.subspan(held));
        if (count == 0)
            break;
        held += count;
    }
    return held;
}

bool ReadsInTwoThreads(const ByteSource& source)
{
    // hardware_concurrency may return 0 when the count is unknown, which counts here as a single
    // thread.
    return source.ReadsAtOffsetsConcurrently() && std::thread::hardware_concurrency() >= 2;
}

}  // namespace kasumida
