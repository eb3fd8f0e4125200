/*
 * Tells what a chosen file is from its first bytes and its index, and later reads it again to
 * decode one first-level mesh. InspectSource sorts a file into a SourceVerdict; ReadUnifiedMesh
 * repeats the checks and throws when they fail. Steps turns each read's byte progress into one
 * overall percentage, with indexing taking four fifths and decoding the rest.
 */
#include "ui/unified_source.h"

#include <algorithm>

#include "core/error.h"
#include "core/read/byte_source.h"
#include "core/read/progress_source.h"

namespace kasumida {

namespace {

// Enough for the header record and the line after it in either layout.
constexpr std::size_t kHeadSize = 4096;

// Read may return fewer bytes than asked, so this loops until the buffer is full or a read returns
// 0; an empty file gives an empty head.
std::vector<char> ReadHead(ByteSource& source)
{
    std::vector<char> head(kHeadSize);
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

// Sorts one unified file into a verdict; entry names it inside an archive.
SourceVerdict Inspect(ByteSource& source, UnifiedFile& file, std::string& dataCode)
{
    // Rewinds so the head is the file's first bytes, whatever was read before.
    source.Seek(0);
    if (!LooksLikeUnifiedLandUse(ReadHead(source)))
        return SourceVerdict::NotLandUse;
    LandUseIndex index;
    try {
        index = IndexLandUseData(source, DataFormat::UnifiedText);
    } catch (const FileNotFound&) {
        throw;
    } catch (const Error&) {
        // The header passed the first look but not the index's own reading.
        return SourceVerdict::NotLandUse;
    }
    // Set before the survey check so that an UnknownSurvey verdict still carries the code.
    dataCode = index.header->dataCode;
    const std::optional<Survey> survey = SurveyOfDataCode(dataCode);
    if (!survey)
        return SourceVerdict::UnknownSurvey;
    if (index.meshRecords.empty())
        return SourceVerdict::NoMeshes;
    // file is filled only on the Unified path.
    file.dataCode = dataCode;
    file.survey = *survey;
    file.meshRecords = std::move(index.meshRecords);
    return SourceVerdict::Unified;
}

// Maps reading progress within one step onto its share of the whole.
class Steps {
public:
    Steps(const ReadProgress& progress) : progress_(progress) {}

    // The next step covers percent [from, to) of the whole and reads total bytes.
    ProgressSource::Report Step(int from, int to, std::uint64_t total)
    {
        // Captures this, so the Steps object and the ReadProgress it refers to must outlive every
        // source that uses the report.
        return [this, from, to, total](std::uint64_t done) {
            // Clamps done to total and gives 0 when the total is unknown. For example, from 10, to
            // 50, total 1000 and done 250 give part 25, which reports 10 + 25 * 40 / 100 = 20.
            const std::uint64_t part = total == 0 ? 0 : std::min<std::uint64_t>(done, total) * 100 / total;
            return progress_(from + static_cast<int>(part) * (to - from) / 100);
        };
    }

private:
    const ReadProgress& progress_;
};

std::uint64_t RangeBytes(const LandUseIndex& index, int mesh)
{
    std::uint64_t total = 0;
    if (const auto found = index.meshes.find(mesh); found != index.meshes.end())
        for (const ByteRange& range : found->second)
            total += range.size;
    return total;
}

// Indexes and decodes the unified text in source; percent [from, 100) of the whole.
std::optional<MeshCells> ReadMesh(ByteSource& source, int mesh, Steps& steps, int from)
{
    const std::uint64_t size = source.Size().value_or(0);
    // Indexing gets four fifths of what remains: from 0 gives 80, and from 50 gives 50 + 50 * 4 /
    // 5 = 90.
    const int decodeFrom = from + (100 - from) * 4 / 5;
    ProgressSource indexing(source, steps.Step(from, decodeFrom, size));
    indexing.Seek(0);
    if (!LooksLikeUnifiedLandUse(ReadHead(indexing)))
        throw Error("ファイルが国土数値情報の土地利用データではなくなっています。\rファイルを指定しなおしてください。");
    LandUseIndex index = IndexLandUseData(indexing, DataFormat::UnifiedText);
    // A Stop answered during indexing ends reading with nothing.
    if (indexing.Stopped())
        return std::nullopt;
    const std::optional<Survey> survey = SurveyOfDataCode(index.header->dataCode);
    if (!survey)
        throw Error("土地利用データのデータコード「" + index.header->dataCode +
                    "」の分類がわからないため、変換できません。");
    if (index.meshes.find(mesh) == index.meshes.end())
        throw Error("ファイルに 1 次メッシュ " + std::to_string(mesh) +
                    " のデータがなくなっています。\rファイルを指定しなおしてください。");
    MeshCells result;
    result.survey = *survey;
    // Sized to the whole grid first, because the fixed-extent span below needs exactly kMeshCells
    // * kMeshCells elements.
    result.codes.resize(static_cast<std::size_t>(kMeshCells) * kMeshCells);
    // Decoding progress is measured against the bytes of this mesh's ranges, not the whole file.
    ProgressSource decoding(source, steps.Step(decodeFrom, 100, RangeBytes(index, mesh)));
    ReadFirstLevelMesh(decoding, index, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(result.codes));
    if (decoding.Stopped())
        return std::nullopt;
    return result;
}

}  // namespace

bool LooksLikeUnifiedLandUse(std::span<const char> head)
{
    const std::optional<UnifiedTextHeader> header = ReadUnifiedTextHeader(head);
    return header && header->dataCode.starts_with("L03-");
}

SourceInspection InspectSource(const std::filesystem::path& path)
{
    const auto source = OpenFileSource(path);
    SourceInspection inspection;
    UnifiedFile file;
    inspection.verdict = Inspect(*source, file, inspection.dataCode);
    // files stays empty for every verdict but Unified.
    if (inspection.verdict == SourceVerdict::Unified)
        inspection.files.push_back(std::move(file));
    return inspection;
}

std::optional<MeshCells> ReadUnifiedMesh(const std::filesystem::path& path, const std::string& entry, int mesh,
                                         const ReadProgress& progress)
{
    Steps steps(progress);
    const auto source = OpenFileSource(path);
    (void)entry;
    return ReadMesh(*source, mesh, steps, 0);
}

}  // namespace kasumida
