/*
 * Turns a chosen path into a CompareSource, and later reads one first-level mesh from it for
 * comparing. InspectCompareSource tries, in order, a subdivided-mesh download whose cells are read
 * at once, then a .lus file indexed for its meshes, then anything InspectSource accepts as unified
 * data. Any other verdict is refused with its own message. ReadCompareSource serves a mesh from
 * the held cells, a .lus read or a unified read. CompareSources checks the two years before
 * reading both sides and comparing them.
 */
#include "ui/compare_source.h"

#include <algorithm>
#include <cctype>

#include "core/error.h"
#include "core/read/byte_source.h"
#include "core/read/land_use_index.h"
#include "core/read/shapefile/subdivided_mesh.h"
#include "core/read/zip/zip_archive.h"
#include "ui/unified_source.h"

namespace kasumida {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    // Only the text's characters are lowered, so end must be written in lower case; "-JGD.DAT" as
    // end would never match.
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The datum a unified file's name declares, as the GIS driver reads it:
// …-jgd.dat on JGD2000, everything else on the Tokyo datum.
Datum DatumOfName(std::string_view name)
{
    return EndsWithNoCase(name, "-jgd.dat") ? Datum::Jgd2000 : Datum::Tokyo;
}

std::string Named(const CompareSource& source)
{
    return "「" + PathText(source.path.filename()) + "」";
}

std::string NotCovering(const CompareSource& source, int mesh)
{
    return Named(source) + "には 1 次メッシュ " + std::to_string(mesh) + " のデータがないため、比較できません。";
}

std::string Refusal(SourceVerdict verdict, const std::filesystem::path& path, const std::string& dataCode)
{
    // NotLandUse shares the general message after the switch, and so does Unified, though
    // InspectCompareSource calls this only for other verdicts.
    const std::string name = "「" + PathText(path.filename()) + "」";
    switch (verdict) {
    case SourceVerdict::UnknownSurvey:
        return name + "は、データコード「" + dataCode + "」の分類がわからないため、比較できません。";
    case SourceVerdict::NoMeshes: return name + "には、地図に置けるメッシュのデータがありません。";
    case SourceVerdict::ZipWithoutLandUse: return name + "の中に、国土数値情報の土地利用データがありません。";
    case SourceVerdict::ZipDamaged: return "ZIPファイル" + name + "が壊れているため、読み込めません。";
    case SourceVerdict::ZipUnsupported:
        return name + "の中の土地利用データは、暗号化されているか、対応していない方式で圧縮されているため、読み込めません。";
    case SourceVerdict::ZipTooLarge: return name + "の中の土地利用データは、大きすぎるため読み込めません（1 GiB まで）。";
    case SourceVerdict::NotLandUse:
    case SourceVerdict::Unified: break;
    }
    return name + "は、土地利用データ（.lus ファイル、国土数値情報の統一フォーマットのファイルまたはその ZIP ファイル）ではありません。";
}

CompareSource FromSubdividedMesh(CompareSource result, const ShapefileParts& parts)
{
    SubdividedMesh mesh = ReadSubdividedMesh(parts);
    result.year = mesh.year;
    result.survey = mesh.survey;
    result.datum = mesh.datum;
    // A mesh counts as covered only when something was placed. A shapefile with nothing placed
    // leaves meshRecords empty, and ReadCompareSource then refuses every mesh of it.
    if (mesh.placed > 0)
        result.meshRecords[mesh.firstLevelMesh] = mesh.placed;
    result.cells = std::move(mesh.cells);
    return result;
}

// A subdivided-mesh download: a zip holding a shapefile, or a shapefile's
// .shp or .dbf chosen itself. Nothing for any other file.
std::optional<CompareSource> InspectSubdividedMesh(const CompareSource& source)
{
    const auto file = OpenFileSource(source.path);
    // The first 4096 bytes decide the kind; each later read starts with Seek(0) because the
    // previous read moved the position.
    const std::vector<char> head = ReadFirstBytes(*file, 4096);
    const std::string name = PathText(source.path.filename());
    if (LooksLikeZip(head)) {
        file->Seek(0);
        try {
            // A zip without a shapefile falls through to the unified reading.
            if (!HoldsShapefile(ListZipEntries(*file)))
                return std::nullopt;
            file->Seek(0);
            return FromSubdividedMesh(source, LoadShapefileParts(*file, name));
        } catch (const ZipError&) {
            return std::nullopt;  // said as the unified reading says it
        }
    }
    // A .dbf is taken on its name alone, whatever its head, and both kinds are loaded from the
    // path rather than the opened file.
    if (LooksLikeShapefile(head) || EndsWithNoCase(name, ".dbf"))
        return FromSubdividedMesh(source, LoadShapefileParts(source.path));
    return std::nullopt;
}

}  // namespace

CompareSource InspectCompareSource(const std::filesystem::path& path, int mesh)
{
    CompareSource result;
    result.path = path;
    if (std::optional<CompareSource> subdivided = InspectSubdividedMesh(result))
        return std::move(*subdivided);
    if (EndsWithNoCase(PathText(path.filename()), ".lus")) {
        const auto source = OpenFileSource(path);
        result.meshRecords = IndexLandUseData(*source, DataFormat::Lus).meshRecords;
        // An indexed .lus file with no meshes is refused at inspection rather than at reading.
        if (result.meshRecords.empty())
            throw Error(Named(result) + "には、地図に置けるメッシュのデータがありません。");
        return result;
    }
    SourceInspection inspection = InspectSource(path);
    if (inspection.verdict != SourceVerdict::Unified)
        throw Error(Refusal(inspection.verdict, path, inspection.dataCode));
    auto chosen = inspection.files.begin();
    // With mesh 0 the first file is kept. Otherwise the first file covering the mesh is taken; for
    // example, mesh 5339 found only in the second file selects that file. When no file covers it,
    // the first stays and ReadCompareSource later refuses the mesh.
    if (mesh != 0) {
        const auto covering = std::find_if(inspection.files.begin(), inspection.files.end(),
                                           [mesh](const UnifiedFile& f) { return f.meshRecords.contains(mesh); });
        if (covering != inspection.files.end())
            chosen = covering;
    }
    result.entry = chosen->entry;
    result.dataCode = chosen->dataCode;
    // A data code with no known year gives 0, which CompareSources treats as unknown.
    result.year = SurveyYear(chosen->dataCode).value_or(0);
    result.survey = chosen->survey;
    // The datum follows the entry's name inside a zip, or the file's own name when there is no
    // entry.
    result.datum = DatumOfName(chosen->entry.empty() ? PathText(path.filename()) : chosen->entry);
    result.meshRecords = std::move(chosen->meshRecords);
    return result;
}

SurveyedMesh ReadCompareSource(const CompareSource& source, int mesh)
{
    // Checked first for every kind of source, so an uncovered mesh never opens the file.
    if (!source.meshRecords.contains(mesh))
        throw Error(NotCovering(source, mesh));
    SurveyedMesh result;
    result.survey = source.survey;
    result.datum = source.datum;
    result.mesh = mesh;
    // A subdivided-mesh source already holds its cells, so they are copied instead of read.
    if (!source.cells.empty()) {
        result.cells = source.cells;
        return result;
    }
    if (source.survey == Survey::Lus) {
        const auto file = OpenFileSource(source.path);
        const LandUseIndex index = IndexLandUseData(*file, DataFormat::Lus);
        // Checked again against the index just read, before any cells are read.
        if (!index.meshes.contains(mesh))
            throw Error(NotCovering(source, mesh));
        // Sized to kMeshCells squared first, because the span given to ReadFirstLevelMesh has that
        // fixed extent.
        result.cells.resize(static_cast<std::size_t>(kMeshCells) * kMeshCells);
        ReadFirstLevelMesh(*file, index, mesh, std::span<std::uint8_t, kMeshCells * kMeshCells>(result.cells));
        return result;
    }
    std::optional<MeshCells> cells =
        ReadUnifiedMesh(source.path, source.entry, mesh, [](int) { return JobControl::Continue; });
    if (!cells)
        throw Error("読み込みが中断されました。");
    result.cells = std::move(cells->codes);
    return result;
}

LandUseChange CompareSources(const CompareSource& older, const CompareSource& newer, int mesh)
{
    // A .lus file does not say its year.
    const int olderYear = older.year;
    const int newerYear = newer.year;
    // Equal years are refused only when known, so two .lus files, both with year 0, pass.
    if (olderYear != 0 && olderYear == newerYear)
        throw Error("2 つのファイルは同じ調査（" + std::to_string(olderYear) +
                    " 年）のデータです。\r違う年の調査を選んでください。");
    // Order is checked only when both years are known. An older 2014 with a newer 2009 is refused,
    // while an older 0 with a newer 2009 passes.
    if (olderYear != 0 && newerYear != 0 && olderYear > newerYear)
        throw Error("比較元（古い方）の調査（" + std::to_string(olderYear) + " 年）が、比較先（新しい方）の調査（" +
                    std::to_string(newerYear) + " 年）より新しくなっています。\r古い調査を先に選んでください。");
    const SurveyedMesh before = ReadCompareSource(older, mesh);
    const SurveyedMesh after = ReadCompareSource(newer, mesh);
    return CompareSurveys(before, after);
}

}  // namespace kasumida
