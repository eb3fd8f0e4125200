/*
 * Ties .lus files into land-use reading: kLusFormat offers a name check, a content check, an Open
 * that indexes the file and a whole-file read. Open builds a LandUseIndex once and LusReader keeps
 * it, so ReadMesh can read one first-level mesh through it, or the whole file when asked for
 * kWholeFile. ReadLusWhole passes each line through RecordReader, which reports progress, counts
 * placed records and hands each block's codes to a sink that paints them onto one 800 x 800 grid,
 * later records over earlier.
 */
#include "core/read/lus/lus_reader.h"

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/read/lus/lus_index.h"
#include "core/read/lus/lus_lines.h"
#include "core/read/lus/lus_record.h"

namespace kasumida {
namespace {

class RecordReader final : public LusLineSink {
public:
    // An unknown size becomes 0, which keeps every reported percent at 0.
    RecordReader(const ReadProgress& progress, const LusRecordSink& store, std::optional<std::uint64_t> size)
        : progress_(progress), store_(store), size_(size.value_or(0))
    {
    }

    bool Line(const LusLine& line) override
    {
        if (progress_) {
            // The line's start against the size, capped at 100: a line at 5,000 of 20,000 bytes
            // gives 25.
            const int percent =
                size_ == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(line.offset, size_) * 100 / size_);
            // Returning false makes ReadLusLines stop and report the reading not completed.
            if (progress_({percent, meshCodeText_(line)}) == JobControl::Stop)
                return false;
        }
        if (LusBlockInMesh(line))
            ++placed_;
        // codes_ is overwritten for each line, so the store must copy what it keeps.
        ReadLusCells(line, codes_);
        // Every line is stored, placed or not; dropping cells off the grid is left to the store.
        store_(PlaceLusRecord(line), codes_);
        return true;
    }

    std::uint64_t Placed() const { return placed_; }

private:
    const ReadProgress& progress_;
    const LusRecordSink& store_;
    std::uint64_t size_;
    std::uint64_t placed_ = 0;
    MeshCodeText meshCodeText_;
    LusCellCodes codes_{};
};

class LusReader final : public LandUseReader {
public:
    LusReader(std::shared_ptr<ByteSource> bytes, LandUseIndex index, const SourceFile& file)
        : bytes_(std::move(bytes)), index_(std::move(index))
    {
        description_.format = kLusFormat.name;
        description_.edition = "1/10細分区画土地利用データ(FD版)";
        description_.survey = Survey::Lus;
        description_.dataCode = "LUS";
        description_.datum = Datum::Tokyo;
        description_.drawnWhole = true;
        description_.meshes = index_.meshRecords;
        description_.files = {file.Name()};
        description_.skipped = index_.skipped;
    }

    const LandUseDescription& Description() const override { return description_; }

    std::optional<MeshRead> ReadMesh(int mesh, const ReadProgress& progress) override
    {
        if (mesh == kWholeFile)
            return ReadLusWhole(*bytes_, progress);
        // A mesh the index does not list has gone from the file since it was opened; the message
        // asks for the file to be chosen again.
        if (!index_.meshes.contains(mesh))
            throw Error("ファイルに 1 次メッシュ " + std::to_string(mesh) +
                        " のデータがなくなっています。\rファイルを指定しなおしてください。");
        // Progress comes only at 0 and 100 here, as ReadLusMesh itself reports nothing.
        if (progress && progress({0, {}}) == JobControl::Stop)
            return std::nullopt;
        MeshRead read;
        read.values.resize(static_cast<std::size_t>(kMeshCells) * kMeshCells);
        // The count the index kept for this mesh, not counted again.
        read.placed = index_.meshRecords.at(mesh);
        ReadLusMesh(*bytes_, index_, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(read.values));
        if (progress && progress({100, {}}) == JobControl::Stop)
            return std::nullopt;
        return read;
    }

private:
    std::shared_ptr<ByteSource> bytes_;
    LandUseIndex index_;
    LandUseDescription description_;
};

bool TakesName(std::string_view name) { return HasLusName(name); }

// By content, a .lus name in any case whose first record looks like .lus
// data: what else carries the name is not claimed (the window takes it by
// its name alone, TakesName).
bool Recognises(SourceFile& file)
{
    return HasExtension(file.Name(), ".lus") && LooksLikeLusData(file.Head());
}

std::unique_ptr<LandUseReader> Open(SourceFile& file, const ReadProgress& progress)
{
    const std::shared_ptr<ByteSource> bytes = file.Open(ByteProgress(progress, 0, 50, file.ArchiveSize()));
    if (!bytes)
        return nullptr;
    // With progress, opening takes the first half of the percent and indexing the second.
    if (!progress)
        return std::make_unique<LusReader>(bytes, IndexLusData(*bytes), file);
    std::optional<LandUseIndex> index =
        ScanTelling(*bytes, ByteProgress(progress, 50, 100, bytes->Size().value_or(0)),
                    [](ByteSource& source) { return IndexLusData(source); });
    if (!index)
        return nullptr;
    return std::make_unique<LusReader>(bytes, std::move(*index), file);
}

std::optional<MeshRead> ReadWhole(SourceFile& file, const ReadProgress& progress)
{
    const std::shared_ptr<ByteSource> bytes = file.Open(ByteProgress(progress, 0, 0, file.ArchiveSize()));
    if (!bytes)
        return std::nullopt;
    return ReadLusWhole(*bytes, progress);
}

}  // namespace

const LandUseFormat kLusFormat{"LUS", TakesName, Recognises, Open, ReadWhole, nullptr};

bool HasLusName(std::string_view name) { return name.ends_with(".lus") || name.ends_with(".LUS"); }

std::optional<std::uint64_t> ReadLusRecords(ByteSource& source, const ReadProgress& progress, const LusRecordSink& store)
{
    // A source of unknown size still reads whole, with its progress held at 0 percent.
    RecordReader reader(progress, store, source.Size());
    if (!ReadLusLines(source, kRecordLength, reader).completed)
        return std::nullopt;
    return reader.Placed();
}

std::optional<MeshRead> ReadLusWhole(ByteSource& source, const ReadProgress& progress)
{
    MeshRead read;
    // Cells no record reaches stay 0.
    read.values.assign(static_cast<std::size_t>(kMeshCells) * kMeshCells, 0);
    const std::optional<std::uint64_t> placed =
        ReadLusRecords(source, progress, [&read](const LusBlock& block, const LusCellCodes& codes) {
            // Row r of the block, counted from the south, is y = southY - r.
            const int southY = kMeshCells - 1 - block.south;
            // Columns of the block that land on the grid: a block at west 790 keeps 0 to 10, one
            // at west 800 keeps none and nothing is copied.
            const int first = std::max(0, -block.west);
            const int last = std::min(10, kMeshCells - block.west);
            // Rows clipped the same way: south 0 gives southY 799 and rows 0 to 9 at y 799 down to
            // 790; south 800 gives southY -1 and no row.
            for (int r = std::max(0, southY - (kMeshCells - 1)); r < std::min(10, southY + 1) && first < last; ++r)
                std::memcpy(&read.values[static_cast<std::size_t>(southY - r) * kMeshCells +
                                         static_cast<std::size_t>(block.west + first)],
                            &codes[static_cast<std::size_t>(10 * r + first)], static_cast<std::size_t>(last - first));
        });
    if (!placed)
        return std::nullopt;
    // placed counts the records inside a first-level mesh, not the cells written.
    read.placed = *placed;
    return read;
}

}  // namespace kasumida
