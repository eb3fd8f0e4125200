/*
 * Presents a unified text land-use file as a LandUseReader. Open opens the source, indexes the
 * whole file once, and hands the byte source and index to a UnifiedReader. The constructor builds
 * the description from the header and the index. ReadMesh then decodes one first-level mesh from
 * the byte ranges the index found for it, reporting progress over those bytes when a progress
 * callback is given. Recognises decides from the file's head whether this format claims it.
 */
#include "core/read/unified/unified_reader.h"

#include "core/error.h"
#include "core/read/unified/unified_index.h"

namespace kasumida {
namespace {

class UnifiedReader final : public LandUseReader {
public:
    UnifiedReader(std::shared_ptr<ByteSource> bytes, UnifiedIndex index, const SourceFile& file)
        : bytes_(std::move(bytes)), index_(std::move(index))
    {
        const UnifiedTextHeader& header = index_.header;
        description_.format = kUnifiedTextFormat.name;
        description_.edition = "国土数値情報 土地利用メッシュ（統一フォーマット）";
        description_.survey = SurveyOfDataCode(header.dataCode);
        description_.year = SurveyYear(header.dataCode).value_or(0);
        description_.dataCode = header.dataCode;
        // The datum comes from the file name, with Tokyo when the name gives none.
        description_.datum = DatumOfName(file.Name()).value_or(Datum::Tokyo);
        description_.meshes = index_.meshRecords;
        description_.files = {file.Name()};
        description_.skipped = index_.skipped;
        auto& metadata = description_.metadata;
        metadata.emplace_back("DATA_CODE", header.dataCode);
        metadata.emplace_back("MAKER", header.maker);
        metadata.emplace_back("YEAR", std::to_string(header.year));
        // The header counts the lines of the whole file; a blank count (or
        // not a number) leaves nothing to compare.
        metadata.emplace_back("LINES", std::to_string(index_.lines));
        if (header.totalLines > 0)
            metadata.emplace_back("HEADER_LINES", std::to_string(header.totalLines));
    }

    const LandUseDescription& Description() const override { return description_; }

    std::optional<MeshRead> ReadMesh(int mesh, const ReadProgress& progress) override
    {
        // A mesh the index has no ranges for throws Error instead of returning an empty read.
        if (!index_.meshes.contains(mesh))
            throw Error("ファイルに 1 次メッシュ " + std::to_string(mesh) +
                        " のデータがなくなっています。\rファイルを指定しなおしてください。");
        MeshRead read;
        // A data code naming no survey is read as the 1991 one.
        read.survey = description_.survey.value_or(Survey::Of1991);
        read.values.resize(static_cast<std::size_t>(kMeshCells) * kMeshCells);
        read.placed = index_.meshRecords.at(mesh);
        const std::span<std::uint8_t, kMeshCells * kMeshCells> cells(read.values);
        if (!progress) {
            ReadUnifiedMesh(*bytes_, index_, mesh, cells);
            return read;
        }
        // The progress total is the sum of the mesh's range sizes, so 0 to 100 spans only the
        // bytes this mesh decodes.
        std::uint64_t total = 0;
        for (const ByteRange& range : index_.meshes.at(mesh))
            total += range.size;
        const auto decoded = ScanTelling(*bytes_, ByteProgress(progress, 0, 100, total), [&](ByteSource& source) {
            ReadUnifiedMesh(source, index_, mesh, cells);
            return true;
        });
        // When the telling scan gives nothing, no partly decoded cells are returned.
        if (!decoded)
            return std::nullopt;
        return read;
    }

private:
    std::shared_ptr<ByteSource> bytes_;
    UnifiedIndex index_;
    LandUseDescription description_;
};

// A header record of the land-use data codes is claimed whether or not the
// rest of it is sound, so that opening it says what is wrong with it.
bool Recognises(SourceFile& file)
{
    const std::span<const char> head = file.Head();
    const std::string_view text(head.data(), head.size());
    // A parsed header with an "L03-" data code, or any line starting "H  " with "L03-" at offsets
    // 13 to 16. The size check keeps substr within those four characters.
    return LooksLikeUnifiedLandUse(head) || (text.starts_with("H  ") && text.size() > 17 && text.substr(13, 4) == "L03-");
}

std::unique_ptr<LandUseReader> Open(SourceFile& file, const ReadProgress& progress)
{
    const std::shared_ptr<ByteSource> bytes = file.Open(ByteProgress(progress, 0, 40, file.ArchiveSize()));
    if (!bytes)
        return nullptr;
    if (!progress)
        return std::make_unique<UnifiedReader>(bytes, IndexUnifiedText(*bytes), file);
    // Indexing starts at 40 only when an archive size exists, since opening took 0 to 40 then. An
    // unknown source size gives a total of 0.
    std::optional<UnifiedIndex> index =
        ScanTelling(*bytes, ByteProgress(progress, file.ArchiveSize() > 0 ? 40 : 0, 100, bytes->Size().value_or(0)),
                    [](ByteSource& source) { return IndexUnifiedText(source); });
    if (!index)
        return nullptr;
    return std::make_unique<UnifiedReader>(bytes, std::move(*index), file);
}

}  // namespace

const LandUseFormat kUnifiedTextFormat{"UNIFIED_TEXT", nullptr, Recognises, Open, nullptr, nullptr};

}  // namespace kasumida
