/*
 * Compares two surveys of a region mesh by mesh. DescribeRegionSide lists and describes one side's
 * files, lets each go, and maps every usable mesh to the file that holds it. CheckRegionPair and
 * SharedMeshes then check the pair's years and pick the meshes both sides hold. CompareRegion
 * reads each mesh from both sides through a SideReader, paints it into one mosaic bitmap and sums
 * the change table. It writes the map, its placement, the legend and the table only after all of
 * them are drawn, asking progress before each file.
 */
#include "core/regions/region_change.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "core/compare/compare_source.h"
#include "core/draw/bmp.h"
#include "core/draw/map_placement.h"
#include "core/error.h"
#include "core/save/file_output.h"

namespace kasumida {
namespace {

// Only the file name, not its folders, inside 「」 brackets, which is how these messages name files.
std::string Named(const std::filesystem::path& path) { return "「" + PathText(path.filename()) + "」"; }

// The side's origin.fileName, which is the name of the file or folder given for that side.
std::string Named(const RegionSide& side) { return "「" + side.origin.fileName + "」"; }

// The side's file that holds a mesh, opened once for all its meshes: the
// meshes are compared in code order, and a file holds neighbouring ones.
class SideReader {
public:
    // side_ is kept by reference, so the RegionSide must outlive the reader.
    explicit SideReader(const RegionSide& side) : side_(side) {}

    SurveyedMesh Read(int mesh)
    {
        // at throws std::out_of_range for a mesh the side does not map, so the meshes passed in
        // must be ones both sides hold.
        const std::size_t index = side_.meshes.at(mesh);
        const RegionFile& file = side_.files[index];
        // A new reader is opened only when the mesh lies in another file than the last one. The
        // old reader is reset first, so that file is closed before the next one opens and each
        // side keeps at most one file open.
        if (!reader_ || index_ != index) {
            reader_.reset();
            reader_ = file.Reopen();
            index_ = index;
        }
        // An empty result is taken as an interrupted read and becomes an Error.
        std::optional<MeshRead> read = reader_->ReadMesh(mesh, {});
        if (!read)
            throw Error("読み込みが中断されました。");
        SurveyedMesh result;
        result.survey = read->survey;
        // The datum comes from the file's description, not from the mesh that was read.
        result.datum = file.file.description.datum;
        result.mesh = mesh;
        result.cells = std::move(read->values);
        result.origin = side_.origin;
        // Two sides' notes are told together: each says whose it is.
        for (const std::string& warning : read->warnings)
            result.warnings.push_back(Named(file.path) + "：" + warning);
        return result;
    }

private:
    const RegionSide& side_;
    std::shared_ptr<LandUseReader> reader_;
    std::size_t index_ = 0;
};

void Write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) { WriteFileReplacing(path, bytes); }

// An empty progress never stops the work. Otherwise it gets a step with only `saving` set, naming
// the file about to be written.
bool StopBefore(const RegionProgress& progress, const std::filesystem::path& path)
{
    if (!progress)
        return false;
    RegionStep step;
    step.saving = PathText(path);
    return progress(step) == JobControl::Stop;
}

}  // namespace

RegionSide DescribeRegionSide(const std::filesystem::path& source, const MeshFilter& filter,
                              const RegionProgress& progress)
{
    RegionSide side;
    side.source = source;
    // A one-element array, because ListRegionFiles takes a span of sources.
    const std::filesystem::path sources[] = {source};
    const RegionFiles files = ListRegionFiles(sources);
    side.problems = files.problems;
    std::vector<MeshHolding> holdings;
    // Every file of the side, whatever meshes were asked for: a side that
    // lacks the one asked for is told as such, not as holding no data.
    const JobOutcome outcome = ScanRegionFiles(
        files, {},
        [&](RegionFile& file) {
            const LandUseDescription& found = file.file.description;
            // Areas per cell say how much of each class a cell held, not what
            // became of any part of it.
            if (!found.areaFields.empty())
                throw Error(NoTransitionsReason(Named(file.path), found.edition));
            // The filter is applied here, after the scan, so a file stays in side.files even when
            // none of its meshes were asked for. Only the asked meshes go into holdings.
            std::erase_if(file.meshes, [&](int mesh) { return !filter.Takes(mesh); });
            for (const int mesh : file.meshes)
                holdings.push_back({found.dataCode, mesh, file.shown});
            // The reader is dropped so the file is closed; SideReader::Read reopens it with
            // Reopen.
            file.file.reader.reset();
            side.files.push_back(file);
            return JobControl::Continue;
        },
        progress, side.problems);
    // A stop ends the whole description with an Error; no partial side is returned.
    if (outcome == JobOutcome::Stopped)
        throw Error("読み込みが中断されました。");
    if (side.files.empty()) {
        // When the first problem concerns the source itself, such as a path that does not exist,
        // its reason is shown on its own.
        if (!side.problems.empty() && side.problems.front().source == PathText(source)) {
            // A reason that names its file already is not prefixed again.
            const std::string& reason = side.problems.front().reason;
            throw Error(reason.starts_with(Named(source)) ? reason : Named(source) + "：" + reason);
        }
        // Otherwise the source is named, and the first problem's file and reason follow on a
        // second line, after the \r.
        if (!side.problems.empty())
            throw Error(Named(source) + "の中の土地利用データを読み込めません。\r" + side.problems.front().source + "：" +
                        side.problems.front().reason);
        throw Error(Named(source) + "の中に、比べられる土地利用データがありません。");
    }
    const LandUseDescription& first = side.files.front().file.description;
    for (const RegionFile& file : side.files) {
        const LandUseDescription& other = file.file.description;
        // Every file must match the first one's data code and year; one mismatch refuses the whole
        // side.
        if (other.dataCode != first.dataCode || other.year != first.year)
            throw Error(Named(source) + "には、2 つ以上の調査のデータ（" + first.dataCode + " と " + other.dataCode +
                        "）があります。\r比べる調査ごとに、ファイルかフォルダーを 1 つずつ指定してください。");
    }
    side.origin = {first.dataCode, first.year, PathText(source.filename())};
    // A description without a survey is taken as Lus.
    side.survey = first.survey.value_or(Survey::Lus);
    // The key uses first.dataCode, since every file was just checked to share it. A mesh held by
    // two files is left out entirely: neither file's copy is used.
    const auto duplicates = FindDuplicateMeshes(holdings, side.problems);
    for (std::size_t i = 0; i < side.files.size(); ++i)
        for (const int mesh : side.files[i].meshes)
            if (!duplicates.contains({first.dataCode, mesh}))
                side.meshes.emplace(mesh, i);
    return side;
}

// A year of 0 means the survey does not say its year, so each check runs only where the years are
// known. For example, 2014 and 2014 is refused, 2016 then 2014 is refused, and 0 with 2016 passes.
void CheckRegionPair(const RegionSide& older, const RegionSide& newer)
{
    // A .lus file does not say its year.
    const int olderYear = older.origin.year;
    const int newerYear = newer.origin.year;
    if (olderYear != 0 && olderYear == newerYear)
        throw Error("2 つのファイルは同じ調査（" + std::to_string(olderYear) +
                    " 年）のデータです。\r違う年の調査を選んでください。");
    if (olderYear != 0 && newerYear != 0 && olderYear > newerYear)
        throw Error("比較元（古い方）の調査（" + std::to_string(olderYear) + " 年）が、比較先（新しい方）の調査（" +
                    std::to_string(newerYear) + " 年）より新しくなっています。\r古い調査を先に選んでください。");
}

std::vector<int> SharedMeshes(const RegionSide& older, const RegionSide& newer, const MeshFilter& filter,
                              std::vector<std::string>& notes)
{
    // The candidates are the union of both sides' meshes and the asked meshes. An asked mesh that
    // neither side holds still gets a note.
    std::set<int> candidates;
    for (const RegionSide* side : {&older, &newer})
        for (const auto& [mesh, file] : side->meshes)
            candidates.insert(mesh);
    candidates.insert(filter.Asked().begin(), filter.Asked().end());
    std::vector<int> shared;
    std::vector<std::string> lacking;
    for (const int mesh : candidates) {
        if (!filter.Takes(mesh))
            continue;
        const bool inOlder = older.meshes.contains(mesh), inNewer = newer.meshes.contains(mesh);
        if (inOlder && inNewer) {
            shared.push_back(mesh);
            continue;
        }
        std::string text;
        if (!inOlder && !inNewer)
            text = Named(older) + "にも" + Named(newer) + "にも";
        else
            text = Named(inOlder ? newer : older) + "には";
        lacking.push_back(text + " 1 次メッシュ " + std::to_string(mesh) + " のデータがないため、比較できません。");
    }
    // Of a single asked mesh, the error is the specific note. For example, if 5339 is asked for
    // and only the older side holds it, the error says the newer side has no data for 5339.
    if (shared.empty() && filter.Asked().size() == 1 && !lacking.empty())
        throw Error(lacking.front());
    if (shared.empty())
        throw Error(Named(older) + "と" + Named(newer) + "には、ともにデータのある 1 次メッシュがないため、比較できません。");
    // Notes are appended to what the caller already has, not put in its place.
    notes.insert(notes.end(), lacking.begin(), lacking.end());
    return shared;
}

RegionChange CompareRegion(const RegionSide& older, const RegionSide& newer, const std::vector<int>& meshes,
                           const ChangeFiles& files, const RegionProgress& progress)
{
    RegionChange result;
    const MeshMosaic mosaic(meshes, kMeshCells);
    // The file's size is told in 32 bits.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(mosaic.Width()) * 3 + 3) / 4 * 4;
    // BMP rows take 3 bytes a pixel, padded to a multiple of 4. For example, width 5 gives 15
    // bytes, rounded up to 16. Height times that, plus the 54-byte header, must fit in 32 bits.
    if (rowBytes * static_cast<std::uint64_t>(mosaic.Height()) + 54 > std::numeric_limits<std::uint32_t>::max())
        throw Error("比べる 1 次メッシュが広い範囲に散らばっているため、変化図が BMP ファイルに収まりません（" +
                    std::to_string(mosaic.BlocksAcross()) + " × " + std::to_string(mosaic.BlocksDown()) +
                    " メッシュ）。\r--mesh で範囲を分けて比べてください。");
    BmpImage map(mosaic.Width(), mosaic.Height());
    // One tile is reused for every mesh and painted over each time.
    RasterSurface tile(kMeshCells, kMeshCells, kBlack);
    SideReader before(older), after(newer);
    RegionStep step;
    step.meshes = meshes.size();
    for (const int mesh : meshes) {
        // A stop before a mesh returns at once, before any file has been written.
        if (progress && progress(step) == JobControl::Stop) {
            result.outcome = JobOutcome::Stopped;
            return result;
        }
        try {
            // The older side is read first. An Error from reading either side or from comparing
            // them is caught below.
            const LandUseChange change = CompareSurveys(before.Read(mesh), after.Read(mesh));
            AddToSummary(result.summary, change);
            PaintChangeMap(change, tile);
            // A mesh's block column and row, times kMeshCells, give its pixel corner; for example,
            // block 2 across at 100 cells a mesh starts at x = 200. Rows are copied one at a time.
            const int left = mosaic.BlockX(mesh) * kMeshCells, top = mosaic.BlockY(mesh) * kMeshCells;
            for (int y = 0; y < kMeshCells; ++y)
                map.SetPixels(left, top + y, tile.Row(y));
        } catch (const Error& failure) {
            // A region is still compared where it can be; a single mesh
            // says why it cannot.
            if (meshes.size() == 1)
                throw;
            result.notes.push_back("1 次メッシュ " + std::to_string(mesh) + "：" + failure.what());
        }
        // Failed meshes count as done too, so share still reaches 1. For example, 3 of 12 gives
        // 0.25.
        ++step.meshesDone;
        step.share = static_cast<double>(step.meshesDone) / static_cast<double>(meshes.size());
    }
    // An empty summary means every mesh failed and went to notes.
    if (result.summary.meshes.empty())
        throw Error("どの 1 次メッシュも比較できませんでした。");
    result.summary.olderOrigin = older.origin;
    result.summary.newerOrigin = newer.origin;

    // Everything drawn before anything is written.
    const RasterSurface legend = DrawChangeLegend(result.summary);
    const std::string table = ChangeTableCsv(result.summary);
    // Each file is preceded by its own stop check. Files written before a stop are kept.
    if (StopBefore(progress, files.map)) {
        result.outcome = JobOutcome::Stopped;
        return result;
    }
    Write(files.map, map.Bytes());
    // The map's placement is written beside it, from the mosaic and the datum the summary holds.
    WriteMapPlacement(files.map, mosaic, result.summary.datum);
    if (StopBefore(progress, files.legend)) {
        result.outcome = JobOutcome::Stopped;
        return result;
    }
    legend.SaveBitmap(files.legend);
    if (StopBefore(progress, files.table)) {
        result.outcome = JobOutcome::Stopped;
        return result;
    }
    Write(files.table, std::span(reinterpret_cast<const std::uint8_t*>(table.data()), table.size()));
    return result;
}

}  // namespace kasumida
