#include "core/read/land_use_index.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <exception>
#include <thread>

#include "core/error.h"
#include "core/read/digit_checks.h"
#include "core/read/lus/lus_record.h"
#include "core/read/record_shape.h"
#include "core/read/unified/unified_text.h"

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

    // count placed records filling [offset, next).
    void AddRun(int mesh, std::uint64_t offset, std::uint64_t next, std::uint64_t count)
    {
        Add(mesh, offset, next);
        *lastCount_ += count - 1;
        index_.records += count - 1;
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
LandUseIndex IndexUnifiedPart(ByteSource& source, const LandUseIndex& whole, std::uint64_t offset, std::uint64_t size)
{
    LandUseIndex part;
    UnifiedIndexer indexer(part, whole.header->lineLength, offset > 0);
    const ReadRoom room(source, UnifiedReadRoom(whole.header->lineLength));
    ReadUnifiedLines(source, offset, size, whole.header->lineLength, whole.lineEnd, UnifiedScan::Index, indexer,
                     room.Bytes());
    indexer.skips_.Into(part.skipped);
    part.lines = indexer.lines_;
    return part;
}

// Adds the index of the part that follows; a run of one mesh's records
// across the boundary becomes one range, as one pass would have made it.
void Append(LandUseIndex& index, LandUseIndex&& part)
{
    for (auto& [mesh, ranges] : part.meshes) {
        std::vector<ByteRange>& into = index.meshes[mesh];
        auto from = ranges.begin();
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

// Reads bytes.size() bytes from offset, fewer only at the end of the source.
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

// The start of the line after the first line end from `near`, found within
// a read of the longest line the scan holds; nullopt when there is none before the end.
std::optional<std::uint64_t> LineStartFrom(ByteSource& source, const LandUseIndex& index, std::uint64_t near,
                                           std::uint64_t size)
{
    std::vector<char> bytes(UnifiedReadRoom(index.header->lineLength));
    const std::size_t held = ReadFully(source, near, bytes);
    const char terminator = index.lineEnd == LusLineEnd::LineFeed ? '\n' : '\r';
    const auto* found = static_cast<const char*>(std::memchr(bytes.data(), terminator, held));
    if (!found)
        return std::nullopt;
    const std::uint64_t start = near + static_cast<std::uint64_t>(found - bytes.data()) + 1;
    return start < size ? std::optional(start) : std::nullopt;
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

// Below this size a second thread costs more than it saves.
constexpr std::uint64_t kSplitBytes = 4 << 20;

bool ReadsInTwoThreads(const ByteSource& source)
{
    return source.ReadsAtOffsetsConcurrently() && std::thread::hardware_concurrency() >= 2;
}

// Where a scan is split in two: at the line start lineStartFrom(near, size)
// finds from splitNear when it is given (tests), otherwise from the middle
// of a large file that two threads can read; nullopt for one pass.
template <typename LineStartFrom>
std::optional<std::uint64_t> SplitPoint(const ByteSource& source, bool twoThreads,
                                        std::optional<std::uint64_t> splitNear, LineStartFrom lineStartFrom)
{
    const std::optional<std::uint64_t> size = source.Size();
    if (!splitNear && size && *size >= kSplitBytes && twoThreads)
        splitNear = *size / 2;
    return splitNear && size && *splitNear < *size ? lineStartFrom(*splitNear, *size) : std::nullopt;
}

// The whole file in one pass, or in two parts at a line start scanned side
// by side and joined.
void IndexUnifiedText(ByteSource& source, LandUseIndex& index, std::optional<std::uint64_t> splitNear)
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

// The lines of a .lus file in [offset, offset + size), which starts at a line
// start; where the data ended goes to `end`.
LandUseIndex IndexLusPart(ByteSource& source, std::uint64_t offset, std::uint64_t size, std::uint64_t& end)
{
    LandUseIndex part;
    LusIndexer indexer(part);
    const ReadRoom room(source, 1);
    // Only the mesh code decides where a record goes.
    ReadLusLines(source, offset, size, LusLineEnd::CarriageReturn, kMeshCodeLength, indexer, room.Bytes());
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
    index.lineEnd = LusLineEnd::CarriageReturn;
    Append(index, std::move(first));
    // Unless the end-of-file mark ended the data in the first part.
    if (firstEnd == *split)
        Append(index, std::move(second));
}

// The first bytes of the source, enough for the header and the line after it.
std::vector<char> ReadHead(ByteSource& source) { return ReadFirstBytes(source, 64 * 1024); }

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
          twoDigitRows_(ReaderShapeKind().value_or(UnifiedRecordShape::Kind::Plain) != UnifiedRecordShape::Kind::Plain &&
                        UnifiedRecordShape::Runs(UnifiedRecordShape::Kind::Avx2)),
          avx512_(ReaderShapeKind() == UnifiedRecordShape::Kind::Avx512)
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

// Decodes the records of one mesh. The index placed only that mesh's
// checked records in its ranges, so records of the usual shape come with
// their cells unchecked; the mesh code is checked again, which keeps every
// store inside the grid should the file have changed since.
class UnifiedMeshDecoder final : public UnifiedLineSink {
public:
    UnifiedMeshDecoder(int mesh, int lineLength, LusLineEnd lineEnd,
                       std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
        : mesh_(mesh), lineLength_(lineLength), terminator_(lineEnd == LusLineEnd::LineFeed ? '\n' : '\r'),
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
    UnifiedRecordShape::Kind kind_ = ReaderShapeKind().value_or(UnifiedRecordShape::Kind::Plain);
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

LandUseIndex IndexLandUseData(ByteSource& source, DataFormat format, std::optional<std::uint64_t> splitNear)
{
    LandUseIndex index;
    index.format = format;
    if (format == DataFormat::Lus) {
        IndexLusText(source, index, splitNear);
        // The vectors grew by doubling; a file whose meshes interleave would
        // otherwise keep up to twice the room its ranges need.
        for (auto& [mesh, ranges] : index.meshes)
            ranges.shrink_to_fit();
        return index;
    }

    std::string why;
    const std::vector<char> head = ReadHead(source);
    index.header = ParseUnifiedTextHeader(head, why);
    if (!index.header)
        throw Error("Not a land-use mesh file in the unified text format: " + why + ".");
    index.lineEnd = UnifiedTextLineEnd(head);
    IndexUnifiedText(source, index, splitNear);
    for (auto& [mesh, ranges] : index.meshes)
        ranges.shrink_to_fit();
    return index;
}

void ReadFirstLevelMesh(ByteSource& source, const LandUseIndex& index, int mesh,
                        std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
{
    const auto found = index.meshes.find(mesh);
    const auto records = index.meshRecords.find(mesh);
    // A mesh with a record for each of its third-level meshes is zeroed
    // only where records turn out missing (duplicates); any other at once.
    const bool full =
        found != index.meshes.end() && records != index.meshRecords.end() && records->second >= 80 * 80;
    if (!full)
        std::fill(cells.begin(), cells.end(), std::uint8_t{0});
    if (found == index.meshes.end())
        return;
    const ReadRoom room(source, index.header ? UnifiedReadRoom(index.header->lineLength) : 1);
    const std::span<char> buffer = room.Bytes();
    if (index.format == DataFormat::Lus) {
        LusMeshDecoder decoder(mesh, cells);
        for (const ByteRange& range : found->second)
            ReadLusLines(source, range.offset, range.size, index.lineEnd, kRecordLength, decoder, buffer);
        if (full)
            decoder.ZeroUnwritten();
        return;
    }
    if (!index.header)
        throw Error("The index of a unified text file has no header.");
    UnifiedMeshDecoder decoder(mesh, index.header->lineLength, index.lineEnd, cells);
    for (const ByteRange& range : found->second)
        ReadUnifiedLines(source, range.offset, range.size, index.header->lineLength, index.lineEnd, UnifiedScan::Decode,
                         decoder, buffer);
    if (full)
        decoder.ZeroUnwritten();
}

}  // namespace kasumida
