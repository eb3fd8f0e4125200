#include "core/read/lus/lus_index.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "core/read/digit_checks.h"
#include "core/read/lus/lus_lines.h"
#include "core/read/lus/lus_record.h"
#include "core/read/vector_kind.h"

namespace kasumida {

namespace {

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

    void End(std::uint64_t offset) override
    {
        ranges_.Close(offset);
        end_ = offset;
    }

    bool TakesRuns() const override { return true; }

    // Lines whose mesh code is eight digits, the fifth and sixth 0-7, are
    // placed by it as Line places them; consecutive ones with the same
    // first four digits join into one run of one mesh.
    std::size_t Lines(const LusLineRun& run) override
    {
        if (run.length < kMeshCodeLength)
            return 0;
        ranges_.LineStart(run.offset);
        std::size_t n = 0;
        std::uint64_t start = run.offset;  // of the run of one mesh being gathered
        std::size_t count = 0;
        std::uint32_t firstLevel = 0;      // its first four characters
        int mesh = 0;
        const auto flush = [&] {
            if (count == 0)
                return;
            if (InJapan(mesh)) {
                ranges_.AddRun(mesh, start, start + count * run.stride, count);
            } else {
                skips_.Count(LusPlacement::FirstLevelOutsideJapan, count);
            }
            count = 0;
        };
        for (; n < run.count; ++n) {
            const char* line = run.first + n * run.stride;
            if (!DigitsWithin(LoadWord(line), WordOf("99997799")))
                break;
            std::uint32_t four;
            std::memcpy(&four, line, 4);
            if (count > 0 && four != firstLevel)
                flush();
            if (count == 0) {
                start = run.offset + n * run.stride;
                firstLevel = four;
                mesh = 1000 * (line[0] - '0') + 100 * (line[1] - '0') + 10 * (line[2] - '0') + (line[3] - '0');
            }
            ++count;
        }
        flush();
        return n;
    }

    RangeCollector ranges_;
    SkipCounter<LusPlacement, kLusPlacementCount> skips_;
    std::uint64_t end_ = 0;  // where the data ended
};


// The lines of a .lus file in [offset, offset + size), which starts at a line
// start; where the data ended goes to `end`.
LandUseIndex IndexLusPart(ByteSource& source, std::uint64_t offset, std::uint64_t size, std::uint64_t& end)
{
    LandUseIndex part;
    LusIndexer indexer(part);
    const ReadRoom room(source, 1);
    // Only the mesh code decides where a record goes.
    ReadLusLines(source, offset, size, LineEnd::CarriageReturn, kMeshCodeLength, indexer, room.Bytes());
    indexer.skips_.Into(part.skipped);
    end = indexer.end_;
    return part;
}

// Where a .lus file can be split: after the first carriage return from
// `near` and the line feed it swallows, within a read of kSplitLook bytes.
// A file holding a carriage return ends its lines with them throughout, so
// the part after it starts at a line start with nothing pending.
std::optional<std::uint64_t> LusLineStartFrom(ByteSource& source, std::uint64_t near, std::uint64_t size)
{
    constexpr std::size_t kSplitLook = 64 * 1024;
    std::vector<char> bytes(kSplitLook);
    const std::size_t held = ReadFully(source, near, bytes);
    const auto* found = static_cast<const char*>(std::memchr(bytes.data(), '\r', held));
    if (!found)
        return std::nullopt;
    std::size_t after = static_cast<std::size_t>(found - bytes.data()) + 1;
    if (after == held && held == bytes.size())
        return std::nullopt;  // whether a line feed follows is not known
    if (after < held && bytes[after] == '\n')
        ++after;
    const std::uint64_t start = near + after;
    return start < size ? std::optional(start) : std::nullopt;
}

// A .lus file in one pass, or, when large and holding a carriage return,
// in two parts from a line start scanned side by side and joined.
void IndexLusText(ByteSource& source, LandUseIndex& index, std::optional<std::uint64_t> splitNear)
{
    const bool twoThreads = ReadsInTwoThreads(source);
    const std::optional<std::uint64_t> split =
        SplitPoint(source, twoThreads, splitNear,
                   [&](std::uint64_t near, std::uint64_t size) { return LusLineStartFrom(source, near, size); });
    if (!split) {
        LusIndexer indexer(index);
        index.lineEnd = ReadLusLines(source, kMeshCodeLength, indexer).lineEnd;
        indexer.skips_.Into(index.skipped);
        return;
    }
    std::uint64_t firstEnd = 0;
    std::uint64_t secondEnd = 0;
    auto [first, second] = ScanSideBySide(
        source, twoThreads, [&](ByteSource& part) { return IndexLusPart(part, 0, *split, firstEnd); },
        [&](ByteSource& part) { return IndexLusPart(part, *split, UINT64_MAX, secondEnd); });
    index.lineEnd = LineEnd::CarriageReturn;
    Append(index, std::move(first));
    // Unless the end-of-file mark ended the data in the first part.
    if (firstEnd == *split)
        Append(index, std::move(second));
}

std::size_t Cell(int rowFromNorth, int column)
{
    return static_cast<std::size_t>(rowFromNorth) * kMeshCells + static_cast<std::size_t>(column);
}

// Decodes the records of one mesh. The index put only this mesh's placed
// records in its ranges; each line is checked again, which keeps every store
// inside the grid should the file have changed since.
class LusMeshDecoder final : public LusLineSink {
public:
    LusMeshDecoder(int mesh, std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
        : mesh_(mesh), cells_(cells), firstLevel_(FirstLevelBytes(mesh)),
          twoDigitRows_(ReaderVectorKind().value_or(VectorKind::Plain) != VectorKind::Plain &&
                        RunsVectorKind(VectorKind::Avx2)),
          avx512_(ReaderVectorKind() == VectorKind::Avx512)
    {
    }

    bool Line(const LusLine& line) override
    {
        int mesh = 0;
        if (CheckLusPlacement(line, mesh) != LusPlacement::Placed || mesh != mesh_)
            return true;
        ReadLusCells(line, codes_);
        Store(PlaceLusRecord(line));
        return true;
    }

    bool TakesRuns() const override { return true; }

    // Fields converted in vector registers are checked there to be digits,
    // and so are the mesh code's, which leaves the reader only the line's end.
    std::size_t LeadingDigits() const override { return twoDigitRows_ ? kMeshCodeLength + 200 : 0; }

    // Lines whose mesh code is eight digits of this mesh, the fifth and
    // sixth 0-7, and that reach past the last field: their characters are
    // their bytes, so the fields are read in place as Line reads them.
    std::size_t Lines(const LusLineRun& run) override
    {
        if (run.length < kMeshCodeLength + 200)
            return 0;
        std::size_t n = 0;
        for (; n < run.count; ++n) {
            const char* line = run.first + n * run.stride;
            std::uint32_t four;
            std::memcpy(&four, line, 4);
            if (four != firstLevel_ || !DigitsWithin(LoadWord(line), WordOf("99997799")))
                break;
            const LusBlock block{100 * (line[4] - '0') + 10 * (line[6] - '0'), 100 * (line[5] - '0') + 10 * (line[7] - '0')};
            const auto* fields = reinterpret_cast<const unsigned char*>(line) + kMeshCodeLength;
            if (!twoDigitRows_) {
                ReadLusCells(fields, codes_);
                Store(block);
                continue;
            }
            // A field that is not two digits leaves the block with codes of
            // no use; Line reads the line again, and as its mesh code is
            // these eight digits, it stores the whole of the same block.
            if (!(avx512_ ? StoreTwoDigitCellRowsAvx512 : StoreTwoDigitCellRows)(fields, SouthRow(block), -kMeshCells))
                break;
            written_[BlockIndex(block)] = true;
        }
        return n;
    }

    // Cells of the third-level meshes no record gave are 0.
    void ZeroUnwritten()
    {
        for (int block = 0; block < kBlocks; ++block) {
            if (written_[static_cast<std::size_t>(block)])
                continue;
            std::uint8_t* const southRow = SouthRow({block / 80 * 10, block % 80 * 10});
            for (int r = 0; r < 10; ++r)
                std::memset(southRow - static_cast<std::ptrdiff_t>(r) * kMeshCells, 0, 10);
        }
    }

private:
    static constexpr int kBlocks = 80 * 80;  // third-level meshes in a first-level mesh

    std::uint8_t* SouthRow(LusBlock block) { return &cells_[Cell(kMeshCells - 1 - block.south, block.west)]; }
    static std::size_t BlockIndex(LusBlock block) { return static_cast<std::size_t>(block.south / 10 * 80 + block.west / 10); }

    void Store(LusBlock block)
    {
        written_[BlockIndex(block)] = true;
        std::uint8_t* const southRow = SouthRow(block);
        for (int r = 0; r < 10; ++r)
            std::memcpy(southRow - static_cast<std::ptrdiff_t>(r) * kMeshCells, &codes_[static_cast<std::size_t>(10 * r)], 10);
    }

    // The first four characters of the mesh's records, as loaded from a line.
    static std::uint32_t FirstLevelBytes(int mesh)
    {
        if (mesh < 0 || mesh > 9999)
            return 0;  // no line starts with four zero bytes and digits
        const char digits[4] = {static_cast<char>('0' + mesh / 1000 % 10), static_cast<char>('0' + mesh / 100 % 10),
                                static_cast<char>('0' + mesh / 10 % 10), static_cast<char>('0' + mesh % 10)};
        std::uint32_t four;
        std::memcpy(&four, digits, 4);
        return four;
    }

    int mesh_;
    std::span<std::uint8_t, kMeshCells * kMeshCells> cells_;
    std::uint32_t firstLevel_;
    bool twoDigitRows_;  // the fields of the usual lines converted in vector registers
    bool avx512_;        // and stored a row at a time with AVX-512
    LusCellCodes codes_{};
    std::bitset<kBlocks> written_;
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


LandUseIndex IndexLusData(ByteSource& source, std::optional<std::uint64_t> splitNear)
{
    LandUseIndex index;
    IndexLusText(source, index, splitNear);
    TrimRanges(index);
    return index;
}

void ReadLusMesh(ByteSource& source, const LandUseIndex& index, int mesh,
                 std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
{
    const MeshRanges found = PrepareMeshCells(index, mesh, cells);
    if (found.ranges == nullptr)
        return;
    const ReadRoom room(source, 1);
    LusMeshDecoder decoder(mesh, cells);
    for (const ByteRange& range : *found.ranges)
        ReadLusLines(source, range.offset, range.size, index.lineEnd, kRecordLength, decoder, room.Bytes());
    if (found.full)
        decoder.ZeroUnwritten();
}

}  // namespace kasumida
