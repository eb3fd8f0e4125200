#include "core/compare/compare_source.h"

#include <algorithm>

#include "core/error.h"
#include "core/read/byte_source.h"
#include "core/read/land_use_index.h"
#include "core/read/land_use_source.h"

namespace kasumida {
namespace {

std::string Named(const CompareSource& source)
{
    return "「" + PathText(source.path.filename()) + "」";
}

std::string NotCovering(const CompareSource& source, int mesh)
{
    return Named(source) + "には 1 次メッシュ " + std::to_string(mesh) + " のデータがないため、比較できません。";
}

std::string Refusal(const SourceDescription& description, const std::filesystem::path& path)
{
    const std::string name = "「" + PathText(path.filename()) + "」";
    switch (description.verdict) {
    case SourceVerdict::UnknownSurvey:
        return name + "は、データコード「" + description.dataCode + "」の分類がわからないため、比較できません。";
    case SourceVerdict::NoMeshes: return name + "には、地図に置けるメッシュのデータがありません。";
    case SourceVerdict::ZipWithoutLandUse: return name + "の中に、国土数値情報の土地利用データがありません。";
    case SourceVerdict::ZipDamaged: return "ZIPファイル" + name + "が壊れているため、読み込めません。";
    case SourceVerdict::ZipUnsupported:
        return name + "の中の土地利用データは、暗号化されているか、対応していない方式で圧縮されているため、読み込めません。";
    case SourceVerdict::ZipTooLarge: return name + "の中の土地利用データは、大きすぎるため読み込めません（1 GiB まで）。";
    case SourceVerdict::Unreadable: return name + "：" + description.reason;
    case SourceVerdict::NotLandUse:
    case SourceVerdict::LandUse: break;
    }
    return name + "は、土地利用データ（.lus ファイル、国土数値情報の統一フォーマットや土地利用細分メッシュのファイル、"
                  "またはその ZIP ファイル）ではありません。";
}

}  // namespace

CompareSource InspectCompareSource(const std::filesystem::path& path, int mesh)
{
    const SourceDescription description = DescribeSource(path);
    if (description.verdict != SourceVerdict::LandUse)
        throw Error(Refusal(description, path));
    auto chosen = description.files.begin();
    if (mesh != 0) {
        const auto covering = std::find_if(description.files.begin(), description.files.end(),
                                           [mesh](const LandUseFile& f) { return f.meshRecords.contains(mesh); });
        if (covering != description.files.end())
            chosen = covering;
    }
    CompareSource result;
    result.path = path;
    result.entry = chosen->entry;
    result.dataCode = chosen->dataCode;
    result.survey = chosen->survey;
    result.datum = chosen->datum;
    result.meshRecords = chosen->meshRecords;
    if (chosen->subdivided) {
        result.year = chosen->subdivided->year;
        result.cells = chosen->subdivided->cells;
        result.warnings = chosen->subdivided->warnings;
        if (chosen->subdivided->placed > 0)
            result.meshRecords[chosen->subdivided->firstLevelMesh] = chosen->subdivided->placed;
    } else {
        result.year = SurveyYear(chosen->dataCode).value_or(0);
    }
    if (chosen->format == SourceFormat::Lus) {
        // .lus data is described without its meshes: count them.
        const std::optional<std::unique_ptr<ByteSource>> file =
            OpenLandUseFile(OpenFileSource(path), chosen->entry, [](int) { return JobControl::Continue; });
        result.meshRecords = IndexLandUseData(**file, DataFormat::Lus).meshRecords;
    }
    if (result.meshRecords.empty())
        throw Error(Named(result) + "には、地図に置けるメッシュのデータがありません。");
    return result;
}

SurveyOrigin OriginOf(const CompareSource& source)
{
    return {source.dataCode, source.year, PathText(source.path.filename())};
}

SurveyedMesh ReadCompareSource(const CompareSource& source, int mesh)
{
    if (!source.meshRecords.contains(mesh))
        throw Error(NotCovering(source, mesh));
    SurveyedMesh result;
    result.survey = source.survey;
    result.datum = source.datum;
    result.mesh = mesh;
    result.origin = OriginOf(source);
    std::vector<std::string> warnings;
    if (!source.cells.empty()) {
        result.cells = source.cells;
        warnings = source.warnings;
    } else if (source.survey == Survey::Lus) {
        // ReadSourceMesh tells a source by its content, which a .lus file
        // is not told by: read it as it was inspected.
        const std::optional<std::unique_ptr<ByteSource>> file =
            OpenLandUseFile(OpenFileSource(source.path), source.entry, [](int) { return JobControl::Continue; });
        const LandUseIndex index = IndexLandUseData(**file, DataFormat::Lus);
        result.cells.resize(static_cast<std::size_t>(kMeshCells) * kMeshCells);
        ReadFirstLevelMesh(**file, index, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(result.cells));
    } else {
        std::optional<MeshCells> cells =
            ReadSourceMesh(source.path, source.entry, mesh, [](int) { return JobControl::Continue; });
        if (!cells)
            throw Error("読み込みが中断されました。");
        result.cells = std::move(cells->codes);
        warnings = std::move(cells->warnings);
    }
    // Two sources' notes are told together: each says whose it is.
    for (const std::string& warning : warnings)
        result.warnings.push_back(Named(source) + "：" + warning);
    return result;
}

LandUseChange CompareSources(const CompareSource& older, const CompareSource& newer, int mesh)
{
    // A .lus file does not say its year.
    const int olderYear = older.year;
    const int newerYear = newer.year;
    if (olderYear != 0 && olderYear == newerYear)
        throw Error("2 つのファイルは同じ調査（" + std::to_string(olderYear) +
                    " 年）のデータです。\r違う年の調査を選んでください。");
    if (olderYear != 0 && newerYear != 0 && olderYear > newerYear)
        throw Error("比較元（古い方）の調査（" + std::to_string(olderYear) + " 年）が、比較先（新しい方）の調査（" +
                    std::to_string(newerYear) + " 年）より新しくなっています。\r古い調査を先に選んでください。");
    const SurveyedMesh before = ReadCompareSource(older, mesh);
    const SurveyedMesh after = ReadCompareSource(newer, mesh);
    return CompareSurveys(before, after);
}

}  // namespace kasumida
