#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "core/read/byte_source.h"
#include "core/model/mesh_geometry.h"
#include "core/read/land_use_index.h"

namespace kasumida::fuzz {

[[noreturn]] inline void Fail(const char* target, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", target, what);
    std::abort();
}

// Bytes in memory handed out in reads of sizes chosen by the bytes
// themselves, from one byte to a few hundred, so that lines, CR LF pairs and
// double-byte characters run across reads wherever the input puts them.
class SplitSource final : public ByteSource {
public:
    explicit SplitSource(std::string_view bytes) : bytes_(bytes), state_(std::hash<std::string_view>{}(bytes) | 1) {}

    std::size_t Read(std::span<char> buffer) override
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        const std::size_t want = state_ % 4 == 0 ? 1 + state_ % 3 : 1 + state_ % 300;
        const std::size_t count = std::min({buffer.size(), want, bytes_.size() - position_});
        if (count > 0)
            std::memcpy(buffer.data(), bytes_.data() + position_, count);
        position_ += count;
        return count;
    }

    void Seek(std::uint64_t offset) override { position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size())); }
    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
    std::uint64_t state_;
};

// What holds for any index: every range lies inside the input, and the same
// index comes out when the bytes arrive in small reads.
// How a layout is indexed: the whole of a source, or split near an offset.
using IndexFunction = LandUseIndex (*)(ByteSource& source, std::optional<std::uint64_t> splitNear);

inline void CheckIndexHolds(const char* target, std::string_view bytes, IndexFunction indexOf, bool splitsAnywhere,
                            const LandUseIndex& index)
{
    for (const auto& [mesh, ranges] : index.meshes)
        for (const ByteRange& range : ranges)
            if (range.size == 0 || range.offset + range.size > bytes.size())
                Fail(target, "a range is empty or runs past the input");
    SplitSource split(bytes);
    const LandUseIndex splitIndex = indexOf(split, std::nullopt);
    if (splitIndex.meshes != index.meshes || splitIndex.records != index.records || splitIndex.skipped != index.skipped ||
        splitIndex.meshRecords != index.meshRecords || splitIndex.lines != index.lines)
        Fail(target, "the index changes when the bytes come in small reads");
    // Two parts scanned side by side, split where the bytes choose.
    if (splitsAnywhere && !bytes.empty()) {
        const std::uint64_t near = std::hash<std::string_view>{}(bytes) % bytes.size();
        const auto whole = MemorySource(bytes);
        const LandUseIndex halves = indexOf(*whole, near);
        if (halves.meshes != index.meshes || halves.records != index.records || halves.skipped != index.skipped ||
            halves.meshRecords != index.meshRecords || halves.lines != index.lines)
            Fail(target, "the index changes when the file is scanned in two parts");
    }
}

// How many of the placed records (mesh, line) fall in each mesh.
inline std::map<int, std::uint64_t> RecordsPerMesh(const std::vector<std::pair<int, std::string_view>>& placed)
{
    std::map<int, std::uint64_t> counts;
    for (const auto& record : placed)
        ++counts[record.first];
    return counts;
}

using Cells = std::vector<std::uint8_t>;

// Three buffers of a mesh's cells kept across runs: a fresh 640 KB each time
// would cost more than the rest.
inline Cells& Buffer(int which)
{
    static Cells buffers[3] = {Cells(kMeshCells * kMeshCells), Cells(kMeshCells * kMeshCells),
                               Cells(kMeshCells * kMeshCells)};
    return buffers[which];
}

// Decodes a mesh into a buffer that held other codes before.
template <typename Index, typename DecodeFunction>
const Cells& Decode(DecodeFunction decode, ByteSource& source, const Index& index, int mesh, int which)
{
    Cells& cells = Buffer(which);
    decode(source, index, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(cells));
    return cells;
}

}  // namespace kasumida::fuzz
