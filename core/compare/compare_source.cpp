/*
 * Turns a chosen file into one side of a comparison and reads one of its meshes.
 * InspectCompareSource asks DescribeSource what the file holds, refuses anything but land-use data
 * with a Japanese message from Refusal, and picks the file inside a zip that covers the mesh. It
 * then copies what the comparison needs into a CompareSource, which keeps the reader open.
 * CompareSources checks that the two years make an older-then-newer pair before ReadCompareSource
 * decodes the same first-level mesh from each side and CompareSurveys pairs them.
 */
#include "core/compare/compare_source.h"

#include <algorithm>

#include "core/error.h"
#include "core/read/byte_source.h"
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

// Gives the message for every verdict except LandUse; NotLandUse and LandUse leave the switch and
// get the general message that the file is not land-use data.
std::string Refusal(const SourceDescription& description, const std::filesystem::path& path)
{
    const std::string name = "「" + PathText(path.filename()) + "」";
    switch (description.verdict) {
    case SourceVerdict::UnknownSurvey:
        return name + "は、データコード「" + description.dataCode + "」の分類がわからないため、比較できません。";
    case SourceVerdict::NoMeshes: return name + "には、地図に置けるメッシュのデータがありません。";
    case SourceVerdict::ZipWithoutLandUse:
        return description.reason.empty() ? name + "の中に、国土数値情報の土地利用データがありません。"
                                          : name + "：" + description.reason;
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
    // With mesh 0, or when no file covers the mesh, the first file is kept, and ReadCompareSource
    // later refuses the mesh through NotCovering.
    auto chosen = description.files.begin();
    if (mesh != 0) {
        const auto covering = std::find_if(description.files.begin(), description.files.end(),
                                           [mesh](const LandUseFile& f) { return f.description.meshes.contains(mesh); });
        if (covering != description.files.end())
            chosen = covering;
    }
    const LandUseDescription& found = chosen->description;
    CompareSource result;
    result.path = path;
    result.entry = chosen->entry;
    result.dataCode = found.dataCode;
    result.year = found.year;
    // A description that names no survey is taken as a .lus survey.
    result.survey = found.survey.value_or(Survey::Lus);
    result.datum = found.datum;
    result.meshRecords = found.meshes;
    result.reader = chosen->reader;
    // These checks run after result.path is set because Named reads it. Area-per-cell data is
    // refused first, so it gets the reason that explains why areas cannot show transitions.
    if (!found.areaFields.empty())
        throw Error(NoTransitionsReason(Named(result), found.edition));
    if (result.meshRecords.empty())
        throw Error(Named(result) + "には、地図に置けるメッシュのデータがありません。");
    return result;
}

std::string NoTransitionsReason(std::string_view named, std::string_view edition)
{
    return std::string(named) + "は" + std::string(edition) +
           "のデータです。区画ごとに種類別の面積を持つだけで、どの土地が何に変わったかは分からないため、"
           "比べられません。\r100 m の区画のデータ（土地利用細分メッシュなど）を選んでください。";
}

SurveyOrigin OriginOf(const CompareSource& source)
{
    return {source.dataCode, source.year, PathText(source.path.filename())};
}

SurveyedMesh ReadCompareSource(const CompareSource& source, int mesh)
{
    // A mesh missing from meshRecords is refused here, before the reader is asked for it.
    if (!source.meshRecords.contains(mesh))
        throw Error(NotCovering(source, mesh));
    SurveyedMesh result;
    result.survey = source.survey;
    result.datum = source.datum;
    result.mesh = mesh;
    result.origin = OriginOf(source);
    std::optional<MeshRead> read = source.reader->ReadMesh(mesh, {});
    // An empty result from ReadMesh is taken to mean the reading was interrupted.
    if (!read)
        throw Error("読み込みが中断されました。");
    result.cells = std::move(read->values);
    // Two sources' notes are told together: each says whose it is.
    for (const std::string& warning : read->warnings)
        result.warnings.push_back(Named(source) + "：" + warning);
    return result;
}

LandUseChange CompareSources(const CompareSource& older, const CompareSource& newer, int mesh)
{
    // A .lus file does not say its year.
    const int olderYear = older.year;
    const int newerYear = newer.year;
    // Year 0 means unknown and is never refused. Two equal known years are the same survey. The
    // order check needs both years known, so 2021 then 1976 is refused, but 0 then 1976 passes.
    if (olderYear != 0 && olderYear == newerYear)
        throw Error("2 つのファイルは同じ調査（" + std::to_string(olderYear) +
                    " 年）のデータです。\r違う年の調査を選んでください。");
    if (olderYear != 0 && newerYear != 0 && olderYear > newerYear)
        throw Error("比較元（古い方）の調査（" + std::to_string(olderYear) + " 年）が、比較先（新しい方）の調査（" +
                    std::to_string(newerYear) + " 年）より新しくなっています。\r古い調査を先に選んでください。");
    // Each side is read only after the years pass, older first, so a failure on either side throws
    // before anything is compared.
    const SurveyedMesh before = ReadCompareSource(older, mesh);
    const SurveyedMesh after = ReadCompareSource(newer, mesh);
    return CompareSurveys(before, after);
}

}  // namespace kasumida
