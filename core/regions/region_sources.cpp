/*
 * Turns a region's sources into land-use files to visit. ListRegionFiles expands each path into
 * files: folders are walked recursively, hidden entries are skipped, names are sorted, and a file
 * reached twice is listed once. ScanRegionFiles describes each file in turn, records those it
 * cannot take, and skips files already read as a part of another. It hands each land-use file that
 * holds an asked mesh to the visitor. FindDuplicateMeshes then marks meshes that more than one
 * file holds, and ShareOf maps one stage's progress onto part of the whole.
 */
#include "core/regions/region_sources.h"

#include <algorithm>
#include <system_error>

#include "core/error.h"

namespace kasumida {

namespace fs = std::filesystem;

namespace {

// The same file however it was reached, for telling it apart.
fs::path Identity(const fs::path& path)
{
    std::error_code error;
    // weakly_canonical resolves links and "..", so two spellings of one file compare equal. If it
    // fails, the lexically normal path is used instead.
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// Hidden files and folders are the system's or another program's (a
// desktop's thumbnails, macOS's resource forks, a save's temporary file).
bool Hidden(const fs::path& path)
{
    const std::string name = path.filename().string();
    // A name must be longer than one character, so "." alone is not hidden, while ".DS_Store" is.
    return name.size() > 1 && name.front() == '.';
}

std::string Refusal(const SourceDescription& description)
{
    // NotLandUse, and LandUse (which never reaches here, since only refused files are passed in),
    // fall through to the generic message below.
    switch (description.verdict) {
    case SourceVerdict::UnknownSurvey:
        return "データコード「" + description.dataCode + "」の分類がわからないため、読み込めません。";
    case SourceVerdict::NoMeshes: return "地図に置けるメッシュのデータがありません。";
    case SourceVerdict::ZipWithoutLandUse:
        // The description's own reason is used when it gives one.
        return description.reason.empty() ? "ZIPファイルの中に、国土数値情報の土地利用データがありません。"
                                          : description.reason;
    case SourceVerdict::ZipDamaged: return "ZIPファイルが壊れているため、読み込めません。";
    case SourceVerdict::ZipUnsupported:
        return "ZIPファイルの中の土地利用データは、暗号化されているか、対応していない方式で圧縮されているため、読み込めません。";
    case SourceVerdict::ZipTooLarge: return "ZIPファイルの中の土地利用データは、大きすぎるため読み込めません（1 GiB まで）。";
    case SourceVerdict::Unreadable: return description.reason;
    case SourceVerdict::NotLandUse:
    case SourceVerdict::LandUse: break;
    }
    return "土地利用データ（.lus ファイル、国土数値情報の統一フォーマットや土地利用細分メッシュのファイル、"
           "またはその ZIP ファイル）ではありません。";
}

// Whether a file found in a folder is worth naming: land-use data, or a
// download of it, that cannot be read. Other files (notes, the metadata
// beside a shapefile, another data set's zip) are simply not the region's.
bool WorthNaming(const SourceDescription& description)
{
    switch (description.verdict) {
    case SourceVerdict::NotLandUse: return false;
    // A zip without land-use data is named only when it carries a reason.
    case SourceVerdict::ZipWithoutLandUse: return !description.reason.empty();
    default: return true;
    }
}

RegionStep FilesStep(std::size_t read, std::size_t listed, double share)
{
    RegionStep step;
    step.filesRead = read;
    step.files = listed;
    step.share = share;
    return step;
}

std::string Shown(const fs::path& path, const LandUseFile& file, bool several)
{
    // The entry inside a zip is added, in brackets, only when the zip holds several land-use
    // files.
    if (file.entry.empty() || !several)
        return PathText(path);
    return PathText(path) + "（" + file.entryName + "）";
}

}  // namespace

std::uint64_t RegionFiles::Bytes() const
{
    std::uint64_t total = 0;
    for (const File& file : files)
        total += file.size;
    return total;
}

RegionFiles ListRegionFiles(std::span<const fs::path> sources)
{
    RegionFiles list;
    std::set<fs::path> listed;
    const auto add = [&](const fs::path& path, bool named) {
        // Duplicates are found by Identity, so only the first spelling reached is kept.
        if (!listed.insert(Identity(path)).second)
            return;
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        // A size that cannot be read counts as 0, which only affects progress.
        list.files.push_back({path, named, error ? 0 : static_cast<std::uint64_t>(size)});
    };
    for (const fs::path& source : sources) {
        std::error_code error;
        const fs::file_status status = fs::status(source, error);
        // Only a missing source is reported here. Any other path that is not a folder, even one
        // whose status failed, is added as a file, and reading it later reports the trouble.
        if (status.type() == fs::file_type::not_found) {
            list.problems.push_back({PathText(source), "ファイルもフォルダーもありません。"});
            continue;
        }
        if (!fs::is_directory(status)) {
            add(source, true);
            continue;
        }
        std::vector<fs::path> found;
        // Any error ends the walk, and the whole folder goes to problems; the files found so far
        // are dropped.
        fs::recursive_directory_iterator walk(source, fs::directory_options::skip_permission_denied, error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            if (Hidden(walk->path())) {
                // A hidden folder's contents are never entered.
                if (walk->is_directory(error))
                    walk.disable_recursion_pending();
                continue;
            }
            if (walk->is_regular_file(error))
                found.push_back(walk->path());
        }
        if (error) {
            list.problems.push_back({PathText(source), DescribeFileError(source, FileAction::Read, error.value())});
            continue;
        }
        // Sorting by path makes the order independent of the order the system lists entries.
        std::sort(found.begin(), found.end());
        for (const fs::path& path : found)
            add(path, false);
    }
    return list;
}

RegionProgress ShareOf(const RegionProgress& progress, double from, double to)
{
    if (!progress)
        return {};
    // For example, from 0.5 to 1.0 with a step share of 0.4 gives 0.7.
    return [progress, from, to](const RegionStep& step) {
        RegionStep shared = step;
        shared.share = from + step.share * (to - from);
        return progress(shared);
    };
}

std::shared_ptr<LandUseReader> RegionFile::Reopen() const
{
    return OpenLandUseFile(path, file.entry, {});
}

JobOutcome ScanRegionFiles(const RegionFiles& files, const MeshFilter& meshes,
                           const std::function<JobControl(RegionFile& file)>& visit, const RegionProgress& progress,
                           std::vector<SourceProblem>& problems)
{
    // The floor of 1 avoids dividing by zero when every size is 0.
    const std::uint64_t totalBytes = std::max<std::uint64_t>(1, files.Bytes());
    std::uint64_t bytesRead = 0;
    // Every file read so far, as a source or as a part of one.
    std::set<fs::path> read;
    for (std::size_t i = 0; i < files.files.size(); ++i) {
        const RegionFiles::File& listed = files.files[i];
        if (progress && progress(FilesStep(i, files.files.size(), static_cast<double>(bytesRead) /
                                                                    static_cast<double>(totalBytes))) == JobControl::Stop)
            return JobOutcome::Stopped;
        // A file's bytes count even when it is skipped, so share still moves forward.
        bytesRead += listed.size;
        const fs::path identity = Identity(listed.path);
        if (read.contains(identity))
            continue;
        SourceDescription description;
        try {
            description = DescribeSource(listed.path);
        } catch (const Error& failure) {
            problems.push_back({PathText(listed.path), failure.what()});
            continue;
        }
        if (description.verdict != SourceVerdict::LandUse) {
            // A file given by name is always reported. A file found in a folder is reported only
            // when WorthNaming says so.
            if (listed.named || WorthNaming(description))
                problems.push_back({PathText(listed.path), Refusal(description)});
            continue;
        }
        // The parts a file of its own was read with lie in its folder: a
        // file whose parts were read before is the same data again.
        bool readBefore = false;
        std::vector<fs::path> parts{identity};
        for (const LandUseFile& file : description.files) {
            // Entries inside a zip are skipped: their parts are not separate files on disk.
            if (!file.entry.empty())
                continue;
            for (const std::string& name : file.description.files) {
                const fs::path part = Identity(listed.path.parent_path() / fs::path(std::u8string(name.begin(), name.end())));
                // The file itself is not counted. Its parts are still marked read, even when
                // readBefore skips it.
                if (part != identity && read.contains(part))
                    readBefore = true;
                parts.push_back(part);
            }
        }
        read.insert(parts.begin(), parts.end());
        if (readBefore)
            continue;
        for (const LandUseFile& file : description.files) {
            const bool amongOthers = description.files.size() > 1;
            RegionFile region{listed.path, file, Shown(listed.path, file, amongOthers), {}, amongOthers};
            for (const auto& [mesh, records] : file.description.meshes)
                if (meshes.Takes(mesh))
                    region.meshes.push_back(mesh);
            if (region.meshes.empty())
                continue;
            try {
                // A stop from visit returns at once, without the final progress call.
                if (visit(region) == JobControl::Stop)
                    return JobOutcome::Stopped;
            } catch (const Error& failure) {
                // An Error from visit refuses only this file, named as shown, and the scan goes
                // on.
                problems.push_back({region.shown, failure.what()});
            }
        }
    }
    if (progress && progress(FilesStep(files.files.size(), files.files.size(), 1.0)) == JobControl::Stop)
        return JobOutcome::Stopped;
    return JobOutcome::Completed;
}

std::set<std::pair<std::string, int>> FindDuplicateMeshes(const std::vector<MeshHolding>& holdings,
                                                          std::vector<SourceProblem>& problems)
{
    std::map<std::pair<std::string, int>, std::vector<std::string>> holders;
    for (const MeshHolding& holding : holdings) {
        std::vector<std::string>& sources = holders[{holding.dataCode, holding.mesh}];
        // One source holding a mesh twice counts once, so it is not a duplicate of itself.
        if (std::find(sources.begin(), sources.end(), holding.source) == sources.end())
            sources.push_back(holding.source);
    }
    std::set<std::pair<std::string, int>> duplicates;
    for (const auto& [key, sources] : holders) {
        if (sources.size() < 2)
            continue;
        duplicates.insert(key);
        std::string named;
        for (const std::string& source : sources)
            named += "「" + source + "」";
        // The source is left empty, because the reason names every file that holds the mesh.
        problems.push_back({"", "1 次メッシュ " + std::to_string(key.second) + " の " + key.first + " のデータが " +
                                    std::to_string(sources.size()) + " つのファイルにあります：" + named +
                                    "\rどれが正しいか分からないため、このメッシュは使いません。"});
    }
    return duplicates;
}

}  // namespace kasumida
