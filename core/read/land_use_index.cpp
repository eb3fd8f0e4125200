#include "core/read/land_use_index.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/read/lus_record.h"
#include "core/read/unified_text.h"

namespace kasumida {

namespace {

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
    void Add(int mesh, std::uint64_t offset, std::uint64_t next)
    {
        if (mesh != lastMesh_) {
            lastRanges_ = &index_.meshes[mesh];
            lastCount_ = &index_.meshRecords[mesh];
            lastMesh_ = mesh;
        }
        ++*lastCount_;
        ++index_.records;
        if (!lastRanges_->empty() && lastRanges_->back().offset + lastRanges_->back().size == offset)
            lastRanges_->back().size = next - lastRanges_->back().offset;
        else
            lastRanges_->push_back({offset, next - offset});
    }

    // The vectors grew by doubling; a file whose meshes interleave would
    // otherwise keep up to twice the room its ranges need.
    void Trim()
    {
        for (auto& [mesh, ranges] : index_.meshes)
            ranges.shrink_to_fit();
    }

private:
    LandUseIndex& index_;
    bool pending_ = false;
    int pendingMesh_ = 0;
    std::uint64_t pendingOffset_ = 0;
    int lastMesh_ = -1;
    std::vector<ByteRange>* lastRanges_ = nullptr;
    std::uint64_t* lastCount_ = nullptr;
};

// Counts by reason in a plain array while scanning; names them at the end.
template <typename Reason, int kCount>
class SkipCounter {
public:
    void Count(Reason reason) { ++counts_[static_cast<std::size_t>(reason)]; }
    void Into(std::map<std::string, std::uint64_t>& skipped) const
    {
        for (int i = 0; i < kCount; ++i)
            if (counts_[static_cast<std::size_t>(i)] > 0)
                skipped[std::string(Describe(static_cast<Reason>(i)))] += counts_[static_cast<std::size_t>(i)];
    }

private:
    std::array<std::uint64_t, kCount> counts_{};
};

class LusIndexer final : public LusLineSink {
public:
    explicit LusIndexer(LandUseIndex& index) : ranges_(index) {}

    bool Line(const LusLine& line) override
    {
        ranges_.LineStart(line.offset);
        int mesh = 0;
        const LusPlacement placement = CheckLusPlacement(line, mesh);
        if (placement == LusPlacement::Placed && !InJapan(mesh))
            skips_.Count(LusPlacement::FirstLevelOutsideJapan);
        else if (placement == LusPlacement::Placed)
            ranges_.Placed(mesh, line.offset);
        else
            skips_.Count(placement);
        return true;
    }

    void End(std::uint64_t offset) override { ranges_.Close(offset); }

    RangeCollector ranges_;
    SkipCounter<LusPlacement, kLusPlacementCount> skips_;
};

class UnifiedIndexer final : public UnifiedLineSink {
public:
    UnifiedIndexer(LandUseIndex& index, int lineLength) : ranges_(index), lineLength_(lineLength) {}

    void Record(std::uint64_t offset, std::uint64_t next, const UnifiedRecord& record) override
    {
        ++lines_;
        if (!headerPassed_) {
            headerPassed_ = true;
            return;
        }
        ranges_.Add(record.firstLevelMesh, offset, next);
    }

    void Line(std::uint64_t offset, std::uint64_t next, std::string_view line, bool overlong) override
    {
        ++lines_;
        if (!headerPassed_) {
            headerPassed_ = true;
            return;
        }
        UnifiedRecord record;
        const UnifiedRecordCheck check =
            overlong ? UnifiedRecordCheck::WrongLength : CheckUnifiedRecord(line, lineLength_, record);
        if (check == UnifiedRecordCheck::Placed)
            ranges_.Add(record.firstLevelMesh, offset, next);
        else
            skips_.Count(check);
    }

    RangeCollector ranges_;
    SkipCounter<UnifiedRecordCheck, kUnifiedRecordCheckCount> skips_;
    std::uint64_t lines_ = 0;

private:
    int lineLength_;
    bool headerPassed_ = false;
};

// The first bytes of the source, enough for the header and the line after it.
std::vector<char> ReadHead(ByteSource& source)
{
    std::vector<char> head(static_cast<std::size_t>(std::min<std::uint64_t>(64 * 1024, source.Size().value_or(64 * 1024))));
    source.Seek(0);
    std::size_t size = 0;
    while (size < head.size()) {
        const std::size_t count = source.Read(std::span(head).subspan(size));
        if (count == 0)
            break;
        size += count;
    }
    head.resize(size);
    return head;
}

std::size_t Cell(int rowFromNorth, int column)
{
    return static_cast<std::size_t>(rowFromNorth) * kMeshCells + static_cast<std::size_t>(column);
}

class LusMeshDecoder final : public LusLineSink {
public:
    LusMeshDecoder(int mesh, std::span<std::uint8_t, kMeshCells * kMeshCells> cells) : mesh_(mesh), cells_(cells) {}

    bool Line(const LusLine& line) override
    {
        // The index put only this mesh's placed records here; checking again
        // keeps every store inside the grid should the file have changed.
        int mesh = 0;
        if (CheckLusPlacement(line, mesh) != LusPlacement::Placed || mesh != mesh_)
            return true;
        const LusBlock block = PlaceLusRecord(line);
        ReadLusCells(line, codes_);
        for (int r = 0; r < 10; ++r)
            std::memcpy(&cells_[Cell(kMeshCells - 1 - (block.south + r), block.west)], &codes_[static_cast<std::size_t>(10 * r)], 10);
        return true;
    }

private:
    int mesh_;
    std::span<std::uint8_t, kMeshCells * kMeshCells> cells_;
    LusCellCodes codes_{};
};

class UnifiedMeshDecoder final : public UnifiedLineSink {
public:
    UnifiedMeshDecoder(int mesh, int lineLength, std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
        : mesh_(mesh), lineLength_(lineLength), cells_(cells)
    {
    }

    void Record(std::uint64_t, std::uint64_t, const UnifiedRecord& record) override
    {
        if (record.firstLevelMesh == mesh_)
            Store(record);
    }

    // The index put only this mesh's placed records here; checking again
    // keeps every store inside the grid should the file have changed.
    void Line(std::uint64_t, std::uint64_t, std::string_view line, bool overlong) override
    {
        UnifiedRecord record;
        if (!overlong && CheckUnifiedRecord(line, lineLength_, record) == UnifiedRecordCheck::Placed &&
            record.firstLevelMesh == mesh_)
            Store(record);
    }

private:
    void Store(const UnifiedRecord& record)
    {
        std::uint8_t* const southRow = &cells_[Cell(kMeshCells - 1 - record.south, record.west)];
        StoreUnifiedCellRows(record, [&](int i) { return southRow - static_cast<std::ptrdiff_t>(i) * kMeshCells; });
    }

    int mesh_;
    int lineLength_;
    std::span<std::uint8_t, kMeshCells * kMeshCells> cells_;
};

}  // namespace

bool LooksLikeLusData(std::span<const char> head)
{
    if (head.size() < kMeshCodeLength)
        return false;
    for (std::size_t i = 0; i < kMeshCodeLength; ++i)
        if (head[i] < '0' || head[i] > '9')
            return false;
    if (head[4] > '7' || head[5] > '7')
        return false;
    // The rest of the first record is plain text.
    for (std::size_t i = kMeshCodeLength; i < std::min(head.size(), kRecordLength); ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (c == '\r' || c == '\n')
            break;
        if ((c < 0x20 && c != '\t') || c >= 0x7F)
            return false;
    }
    return true;
}

std::optional<UnifiedTextHeader> ReadUnifiedTextHeader(std::span<const char> head)
{
    std::string why;
    return ParseUnifiedTextHeader(head, why);
}

LandUseIndex IndexLandUseData(ByteSource& source, DataFormat format)
{
    LandUseIndex index;
    index.format = format;
    if (format == DataFormat::Lus) {
        LusIndexer indexer(index);
        // Only the mesh code decides where a record goes.
        index.lineEnd = ReadLusLines(source, kMeshCodeLength, indexer).lineEnd;
        indexer.ranges_.Trim();
        indexer.skips_.Into(index.skipped);
        return index;
    }

    std::string why;
    const std::vector<char> head = ReadHead(source);
    index.header = ParseUnifiedTextHeader(head, why);
    if (!index.header)
        throw Error("Not a land-use mesh file in the unified text format: " + why + ".");
    index.lineEnd = UnifiedTextLineEnd(head);
    UnifiedIndexer indexer(index, index.header->lineLength);
    const ReadRoom room(source, UnifiedReadRoom(index.header->lineLength));
    ReadUnifiedLines(source, 0, UINT64_MAX, index.header->lineLength, index.lineEnd, indexer, room.Bytes());
    indexer.ranges_.Trim();
    indexer.skips_.Into(index.skipped);
    index.lines = indexer.lines_;
    return index;
}

void ReadFirstLevelMesh(ByteSource& source, const LandUseIndex& index, int mesh,
                        std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
{
    std::fill(cells.begin(), cells.end(), std::uint8_t{0});
    const auto found = index.meshes.find(mesh);
    if (found == index.meshes.end())
        return;
    const ReadRoom room(source, index.header ? UnifiedReadRoom(index.header->lineLength) : 1);
    const std::span<char> buffer = room.Bytes();
    if (index.format == DataFormat::Lus) {
        LusMeshDecoder decoder(mesh, cells);
        for (const ByteRange& range : found->second)
            ReadLusLines(source, range.offset, range.size, index.lineEnd, kRecordLength, decoder, buffer);
        return;
    }
    if (!index.header)
        throw Error("The index of a unified text file has no header.");
    UnifiedMeshDecoder decoder(mesh, index.header->lineLength, cells);
    for (const ByteRange& range : found->second)
        ReadUnifiedLines(source, range.offset, range.size, index.header->lineLength, index.lineEnd, decoder, buffer);
}

}  // namespace kasumida
