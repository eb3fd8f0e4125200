/*
 * Turns a region's land-use files into one bitmap per mesh, each with its placement files, and one
 * legend bitmap per data code. ConvertRegion works in two passes. First, ScanRegionFiles describes
 * every file, taking the first 40% of the progress, and collects mesh holdings so that
 * FindDuplicateMeshes can refuse meshes that are held twice. Then each map job is read, painted
 * onto one shared surface and saved; a reader is reopened only when the job's file changes.
 * Legends come last, one for each data code seen among the maps kept or written.
 */
#include "core/regions/batch_conversion.h"

#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "core/draw/land_use_map.h"
#include "core/draw/legend.h"
#include "core/draw/map_placement.h"
#include "core/draw/raster_surface.h"
#include "core/error.h"

namespace kasumida {

namespace fs = std::filesystem;

namespace {

// Describing every file is about as much work as reading it again for the maps.
constexpr double kDescribingShare = 0.4;

// The bytes are taken as UTF-8 through u8string, so that fs::path does not read them in the
// platform's native narrow encoding.
fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The file name in corner brackets, put in front of warnings.
std::string Named(const fs::path& path) { return "「" + PathText(path.filename()) + "」"; }

// One map to draw: a mesh of a file, or the file drawn whole.
struct MapJob {
    // Index into the `described` vector of ConvertRegion.
    std::size_t file;
    int mesh;  // kWholeFile: drawn whole
    fs::path path;
};

// The window's name for a map of a file drawn whole: the chosen file's name
// with ".bmp" for its last four characters; a file among several in a zip
// goes by its own name.
std::string WholeMapName(const RegionFile& file)
{
    // The entry name may carry folders split by '/' or '\'. When it has none, find_last_of gives
    // npos, and npos + 1 wraps to 0, so the whole name is taken.
    if (file.amongOthers) {
        const std::string& entry = file.file.entryName;
        return std::string(StemOf(entry.substr(entry.find_last_of("/\\") + 1))) + ".bmp";
    }
    const std::string name = PathText(file.path.filename());
    // The last four characters are dropped whatever they are, e.g. "data.lus" gives "data.bmp". A
    // name shorter than four characters is kept whole and gets ".bmp" added.
    return (name.size() >= 4 ? name.substr(0, name.size() - 4) : name) + ".bmp";
}

// Any of the files that a map, or a legend, is made of that exists.
std::vector<fs::path> PresentOf(const std::vector<fs::path>& paths)
{
    std::vector<fs::path> found;
    for (const fs::path& path : paths) {
        // A link to nowhere counts: writing would replace it.
        std::error_code error;
        // symlink_status does not follow links. A status that cannot be read has type none rather
        // than not_found, so that file also counts as present and is kept rather than replaced.
        if (fs::symlink_status(path, error).type() != fs::file_type::not_found)
            found.push_back(path);
    }
    return found;
}

// Reports the path about to be saved. With no progress callback it never stops. `step` is a copy,
// so the caller's step keeps its own `saving`.
bool StopBefore(const RegionProgress& progress, RegionStep step, const fs::path& path)
{
    if (!progress)
        return false;
    step.saving = PathText(path);
    return progress(step) == JobControl::Stop;
}

RasterSurface DrawSurveyLegend(Survey survey, const std::string& dataCode)
{
    // The window's own legend for .lus data.
    if (survey == Survey::Lus) {
        // The .lus legend has a fixed size and colour table. Other surveys size their legend to
        // their classification and heading.
        RasterSurface surface(kLegendWidth, kLegendHeight, kWhite);
        LandUseColorTable colors{};
        InitLandUseColors(colors);
        // The drawing cannot be stopped from here. A stop is only asked for afterwards, in
        // StopBefore.
        DrawLegend(surface, colors, [] { return JobControl::Continue; });
        return surface;
    }
    const Classification& classification = ClassificationOf(survey);
    const std::string heading = LegendHeading(dataCode);
    const LegendExtent size = LegendSize(classification, heading);
    RasterSurface surface(size.width, size.height, kWhite);
    DrawLegend(surface, classification, heading, [] { return JobControl::Continue; });
    return surface;
}

}  // namespace

Conversion ConvertRegion(const RegionFiles& files, const MeshFilter& filter, const fs::path& folder,
                         Existing existing, const RegionProgress& progress)
{
    Conversion result;
    std::error_code error;
    // The error is only used for the message; is_directory decides, so a folder that already
    // exists passes. When no error was set but the path is not a folder, ENOTDIR is reported.
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder))
        throw Error(DescribeFileError(folder, FileAction::Save, error ? error.value() : ENOTDIR));

    std::vector<RegionFile> described;
    std::vector<MeshHolding> holdings;
    // Maps the scan's progress onto the range 0 to kDescribingShare.
    const RegionProgress describing = ShareOf(progress, 0, kDescribingShare);
    result.outcome = ScanRegionFiles(
        files, filter,
        [&](RegionFile& file) {
            for (const int mesh : file.meshes)
                holdings.push_back({file.file.description.dataCode, mesh, file.shown});
            // The reader is released once the file is described, so files are not held open
            // between the passes. The second pass reads them again through Reopen or
            // ReadSourceMesh.
            file.file.reader.reset();
            described.push_back(file);
            return JobControl::Continue;
        },
        describing, result.problems);
    // A stop while describing returns with the problems found so far and no map written.
    if (result.outcome == JobOutcome::Stopped)
        return result;
    // A set of (data code, mesh) pairs; FindDuplicateMeshes adds its own problems.
    const auto duplicates = FindDuplicateMeshes(holdings, result.problems);

    std::vector<MapJob> maps;
    for (std::size_t i = 0; i < described.size(); ++i) {
        const RegionFile& file = described[i];
        const std::string& dataCode = file.file.description.dataCode;
        const auto refused = [&](int mesh) { return duplicates.contains({dataCode, mesh}); };
        if (file.file.description.drawnWhole) {
            // A file drawn whole gets no map at all if even one of its meshes is refused.
            if (std::none_of(file.meshes.begin(), file.meshes.end(), refused))
                maps.push_back({i, kWholeFile, folder / Utf8Path(WholeMapName(file))});
            continue;
        }
        const std::string sourceName = PathText(file.path.filename());
        for (const int mesh : file.meshes)
            if (!refused(mesh))
                maps.push_back({i, mesh, folder / Utf8Path(ProposedMapName(sourceName, file.file, mesh).Whole() + ".bmp")});
    }

    RegionStep step;
    step.filesRead = step.files = files.files.size();
    step.meshes = maps.size();
    step.share = kDescribingShare;
    // Output paths claimed so far. A second map under the same name is reported as a problem, not
    // written over the first.
    std::set<fs::path> named;
    std::map<std::string, Survey> surveys;  // by data code, of every map kept or written
    RasterSurface surface(kMapSize, kMapSize, kBlack);
    std::shared_ptr<LandUseReader> reader;
    // Starts past the last index, so no job's file matches before a reader has been opened.
    std::size_t readerFile = described.size();
    for (const MapJob& job : maps) {
        // Asked before each map, with meshesDone still counting the maps finished before this one.
        if (progress && progress(step) == JobControl::Stop) {
            result.outcome = JobOutcome::Stopped;
            return result;
        }
        ++step.meshesDone;
        // With 4 maps, the share after each increment is 0.55, 0.7, 0.85 and 1.0. It is reported
        // at the next check or in StopBefore.
        step.share = kDescribingShare + (1 - kDescribingShare) * static_cast<double>(step.meshesDone) /
                                            static_cast<double>(maps.size());
        const RegionFile& file = described[job.file];
        const LandUseDescription& description = file.file.description;
        // The name is claimed before the keep check, so a duplicate name is refused even when its
        // files exist.
        if (!named.insert(job.path).second) {
            result.problems.push_back({file.shown, "地図の名前「" + PathText(job.path.filename()) +
                                                       "」は、ほかのファイルの地図に使われているため、書き出しません。"});
            continue;
        }
        const MapPlacementFiles placement = PlacementFilesOf(job.path);
        // If any one of the three files is present, all three are kept. The survey is still
        // recorded so that its legend is made; a description with no survey counts as .lus.
        if (existing == Existing::Keep) {
            const std::vector<fs::path> found = PresentOf({job.path, placement.worldFile, placement.crs});
            if (!found.empty()) {
                result.kept.insert(result.kept.end(), found.begin(), found.end());
                surveys.emplace(description.dataCode, description.survey.value_or(Survey::Lus));
                continue;
            }
        }
        std::optional<MeshRead> read;
        try {
            if (job.mesh == kWholeFile) {
                // Maps of a whole file are read straight from its path and entry, not through the
                // shared reader.
                read = ReadSourceMesh(file.path, file.file.entry, kWholeFile, {});
            } else {
                // Jobs were queued in file order, so the shared reader is reopened at most once
                // per file.
                if (!reader || readerFile != job.file) {
                    reader.reset();
                    reader = file.Reopen();
                    readerFile = job.file;
                }
                read = reader->ReadMesh(job.mesh, {});
            }
        } catch (const Error& failure) {
            result.problems.push_back({file.shown, failure.what()});
            continue;
        }
        // A read that returns nothing skips the map without a problem or warning.
        if (!read)
            continue;
        for (const std::string& warning : read->warnings)
            result.warnings.push_back(Named(file.path) + "：" + warning);
        PaintFirstLevelMesh(read->values, read->cells, ClassificationOf(read->survey).colors, surface);
        // The stop is asked for after painting but before saving, so a stop writes nothing for
        // this map.
        if (StopBefore(progress, step, job.path)) {
            result.outcome = JobOutcome::Stopped;
            return result;
        }
        // This call is outside the try above, so anything it throws leaves ConvertRegion.
        surface.SaveBitmap(job.path);
        result.written.push_back(job.path);
        // emplace keeps the first survey recorded for a data code.
        surveys.emplace(description.dataCode, read->survey);
        // A file drawn whole lies on a mesh only when all its records do.
        if (job.mesh == kWholeFile && description.meshes.size() != 1) {
            result.warnings.push_back(Named(file.path) + "：いくつかの 1 次メッシュのデータを 1 枚に重ねて描いたため、"
                                                         "地図に位置の情報を付けていません。");
            continue;
        }
        // A one-mesh file drawn whole takes its mesh from the key of description.meshes.
        const int mesh = job.mesh == kWholeFile ? description.meshes.begin()->first : job.mesh;
        WriteMapPlacement(job.path, MeshMosaic({mesh}, kMapSize), description.datum);
    }

    // std::map is ordered by key, so legends are written in data-code order.
    for (const auto& [dataCode, survey] : surveys) {
        const fs::path path = folder / Utf8Path(dataCode + "-凡例.bmp");
        if (existing == Existing::Keep) {
            const std::vector<fs::path> found = PresentOf({path});
            if (!found.empty()) {
                result.kept.push_back(path);
                continue;
            }
        }
        const RasterSurface legend = DrawSurveyLegend(survey, dataCode);
        // As for maps, the stop is asked for before the legend is saved.
        if (StopBefore(progress, step, path)) {
            result.outcome = JobOutcome::Stopped;
            return result;
        }
        legend.SaveBitmap(path);
        result.written.push_back(path);
    }
    return result;
}

}  // namespace kasumida
