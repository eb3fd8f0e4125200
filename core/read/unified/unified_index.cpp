#include "core/read/unified/unified_index.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/read/unified/record_shape.h"

namespace kasumida {

namespace {

class UnifiedIndexer final : public UnifiedLineSink {
public:
    // A part that starts after the header has no header to pass.
    UnifiedIndexer(LandUseIndex& index, int lineLength, bool headerPassed = false)
        : ranges_(index), lineLength_(lineLength), headerPassed_(headerPassed)
    {
    }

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

    void Records(std::uint64_t offset, std::uint64_t next, int mesh, std::uint64_t count) override
    {
        // A run follows a record of the usual shape, so the header is passed.
        lines_ += count;
        ranges_.AddRun(mesh, offset, next, count);
    }

    RangeCollector ranges_;
    SkipCounter<UnifiedRecordCheck, kUnifiedRecordCheckCount> skips_;
    std::uint64_t lines_ = 0;

private:
    int lineLength_;
    bool headerPassed_;
};

// One part of a unified text file, [offset, offset + size), from a line start.
LandUseIndex IndexUnifiedPart(ByteSource& source, const UnifiedIndex& whole, std::uint64_t offset, std::uint64_t size)
{
    LandUseIndex part;
    UnifiedIndexer indexer(part, whole.header.lineLength, offset > 0);
    const ReadRoom room(source, UnifiedReadRoom(whole.header.lineLength));
    ReadUnifiedLines(source, offset, size, whole.header.lineLength, whole.lineEnd, UnifiedScan::Index, indexer,
                     room.Bytes());
    indexer.skips_.Into(part.skipped);
    part.lines = indexer.lines_;
    return part;
}


// The start of the line after the first line end from `near`, found within
// a read of the longest line the scan holds; nullopt when there is none before the end.
std::optional<std::uint64_t> LineStartFrom(ByteSource& source, const UnifiedIndex& index, std::uint64_t near,
                                           std::uint64_t size)
{
    std::vector<char> bytes(UnifiedReadRoom(index.header.lineLength));
    const std::size_t held = ReadFully(source, near, bytes);
    const char terminator = index.lineEnd == LineEnd::LineFeed ? '\n' : '\r';
    const auto* found = static_cast<const char*>(std::memchr(bytes.data(), terminator, held));
    if (!found)
        return std::nullopt;
    const std::uint64_t start = near + static_cast<std::uint64_t>(found - bytes.data()) + 1;
    return start < size ? std::optional(start) : std::nullopt;
}


// The whole file in one pass, or in two parts at a line start scanned side
// by side and joined.
void IndexParts(ByteSource& source, UnifiedIndex& index, std::optional<std::uint64_t> splitNear)
{
    const bool twoThreads = ReadsInTwoThreads(source);
    const std::optional<std::uint64_t> split =
        SplitPoint(source, twoThreads, splitNear, [&](std::uint64_t near, std::uint64_t size) {
            return near > 0 ? LineStartFrom(source, index, near, size) : std::nullopt;
        });
    if (!split) {
        Append(index, IndexUnifiedPart(source, index, 0, UINT64_MAX));
        return;
    }
    auto [first, second] = ScanSideBySide(
        source, twoThreads, [&](ByteSource& part) { return IndexUnifiedPart(part, index, 0, *split); },
        [&](ByteSource& part) { return IndexUnifiedPart(part, index, *split, UINT64_MAX); });
    Append(index, std::move(first));
    Append(index, std::move(second));
}


std::size_t Cell(int rowFromNorth, int column)
{
    return static_cast<std::size_t>(rowFromNorth) * kMeshCells + static_cast<std::size_t>(column);
}

// Decodes the records of one mesh. The index placed only that mesh's
// checked records in its ranges, so records of the usual shape come with
// their cells unchecked; the mesh code is checked again, which keeps every
// store inside the grid should the file have changed since.
class UnifiedMeshDecoder final : public UnifiedLineSink {
public:
    UnifiedMeshDecoder(int mesh, int lineLength, LineEnd lineEnd,
                       std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
        : mesh_(mesh), lineLength_(lineLength), terminator_(lineEnd == LineEnd::LineFeed ? '\n' : '\r'),
          cells_(cells)
    {
        // The mesh's four digits as LoadWord gives them from a mesh code.
        for (int i = 0, rest = mesh; i < 4; ++i, rest /= 10)
            meshDigits_ = meshDigits_ << 8 | static_cast<std::uint32_t>('0' + rest % 10);
    }

    void Record(std::uint64_t, std::uint64_t, const UnifiedRecord& record) override
    {
        if (record.firstLevelMesh == mesh_)
            Store(record);
    }

    // Runs come only from an index scan.
    void Records(std::uint64_t, std::uint64_t, int, std::uint64_t) override {}

    std::size_t UsualRecords(const char* line, const char* end, std::size_t stride) override
    {
        return DecodeUsualRecords(kind_, line, end, static_cast<std::size_t>(lineLength_), stride, terminator_,
                                  meshDigits_, cells_.data(), written_.data());
    }

    void Line(std::uint64_t, std::uint64_t, std::string_view line, bool overlong) override
    {
        UnifiedRecord record;
        if (!overlong && CheckUnifiedRecord(line, lineLength_, record) == UnifiedRecordCheck::Placed &&
            record.firstLevelMesh == mesh_)
            Store(record);
    }

    // Cells of the third-level meshes no record gave are 0.
    void ZeroUnwritten()
    {
        for (int block = 0; block < kBlocks; ++block) {
            if (written_[static_cast<std::size_t>(block / 64)] >> (block % 64) & 1)
                continue;
            std::uint8_t* const southRow = &cells_[Cell(kMeshCells - 1 - block / 80 * 10, block % 80 * 10)];
            for (int i = 0; i < 10; ++i)
                std::memset(southRow - static_cast<std::ptrdiff_t>(i) * kMeshCells, 0, 10);
        }
    }

private:
    static constexpr int kBlocks = 80 * 80;  // third-level meshes in a first-level mesh

    void Store(const UnifiedRecord& record)
    {
        const int block = record.south / 10 * 80 + record.west / 10;
        written_[static_cast<std::size_t>(block / 64)] |= std::uint64_t{1} << (block % 64);
        std::uint8_t* const southRow = &cells_[Cell(kMeshCells - 1 - record.south, record.west)];
        StoreCheckedCellRows(kind_, record.cells.data(), southRow, kMeshCells);
    }

    int mesh_;
    int lineLength_;
    char terminator_;
    std::uint32_t meshDigits_ = 0;
    std::span<std::uint8_t, kMeshCells * kMeshCells> cells_;
    std::array<std::uint64_t, kBlocks / 64> written_{};  // third-level meshes given, a bit each
    // Without AVX-512 the rows are stored sixteen bytes at a time, whatever the kind.
    VectorKind kind_ = ReaderVectorKind().value_or(VectorKind::Plain);
};


}  // namespace

UnifiedIndex IndexUnifiedText(ByteSource& source, std::optional<std::uint64_t> splitNear)
{
    UnifiedIndex index;
    std::string why;
    // Enough for the header and the line after it.
    const std::vector<char> head = ReadFirstBytes(source, 64 * 1024);
    const std::optional<UnifiedTextHeader> header = ParseUnifiedTextHeader(head, why);
    if (!header)
        throw Error("Not a land-use mesh file in the unified text format: " + why + ".");
    index.header = *header;
    index.lineEnd = UnifiedTextLineEnd(head);
    IndexParts(source, index, splitNear);
    TrimRanges(index);
    return index;
}

void ReadUnifiedMesh(ByteSource& source, const UnifiedIndex& index, int mesh,
                     std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
{
    const MeshRanges found = PrepareMeshCells(index, mesh, cells);
    if (found.ranges == nullptr)
        return;
    const ReadRoom room(source, UnifiedReadRoom(index.header.lineLength));
    UnifiedMeshDecoder decoder(mesh, index.header.lineLength, index.lineEnd, cells);
    for (const ByteRange& range : *found.ranges)
        ReadUnifiedLines(source, range.offset, range.size, index.header.lineLength, index.lineEnd, UnifiedScan::Decode,
                         decoder, room.Bytes());
    if (found.full)
        decoder.ZeroUnwritten();
}

}  // namespace kasumida
