#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/job.h"
#include "core/read/land_use_source.h"

namespace kasumida {

// The land-use data of a region: files and folders (a prefecture's
// downloads, a survey's unified text, .lus files), every source of any
// format read here. Each file is described, read and let go in turn, so
// that however many meshes a region has, one file is open at a time.

// Why a source, or a mesh of it, is not taken, naming it.
struct SourceProblem {
    std::string source;  // the file as shown: its path, and the file inside a zip
    std::string reason;  // in Japanese, lines apart by a carriage return
};

// The files the sources name, in order: a file as given, a folder's files
// and its subfolders' in name order. A file reached twice is listed once.
struct RegionFiles {
    struct File {
        std::filesystem::path path;
        bool named = false;      // given itself rather than found in a folder
        std::uint64_t size = 0;  // bytes, for telling how far reading has come
    };
    std::vector<File> files;
    std::vector<SourceProblem> problems;  // sources that do not exist or cannot be listed
    std::uint64_t Bytes() const;
};
RegionFiles ListRegionFiles(std::span<const std::filesystem::path> sources);

// The first-level meshes asked for; every mesh when none is given.
class MeshFilter {
public:
    MeshFilter() = default;
    explicit MeshFilter(std::set<int> meshes) : meshes_(std::move(meshes)) {}
    bool Takes(int mesh) const { return meshes_.empty() || meshes_.contains(mesh); }
    const std::set<int>& Asked() const { return meshes_; }

private:
    std::set<int> meshes_;
};

// One land-use file of a region: as described, and while it is visited, open.
struct RegionFile {
    std::filesystem::path path;  // the file on disk (a zip, for a file inside one)
    LandUseFile file;            // reader empty once the file has been let go
    std::string shown;           // how messages name it
    std::vector<int> meshes;     // the meshes asked for that it holds, in code order
    bool amongOthers = false;    // one of several land-use files in its zip

    // Opens it again for reading. Throws FileNotFound or Error.
    std::shared_ptr<LandUseReader> Reopen() const;
};

// How far a region's work has come.
struct RegionStep {
    std::size_t filesRead = 0;   // files described so far
    std::size_t files = 0;       // of the files listed
    std::size_t meshesDone = 0;  // meshes read, drawn or compared so far
    std::size_t meshes = 0;      // of the meshes known to be done; 0 while not yet known
    double share = 0;            // of the whole work, 0 to 1
    std::string saving;          // the file about to be saved; empty while reading
};
// Answers Stop to end the work; called between files and meshes, and before
// each file is saved (with only `saving` set). May be empty.
using RegionProgress = std::function<JobControl(const RegionStep& step)>;

// progress over [from, to) of the whole work.
RegionProgress ShareOf(const RegionProgress& progress, double from, double to);

// Describes the listed files in turn, hands each land-use file that holds a
// mesh asked for to visit with its reader open, and lets it go. A file that
// cannot be read goes to problems and the rest is still read: a file named
// itself that is not land-use data, and any land-use file or download in a
// folder that cannot be read; any other file in a folder is passed over. A
// file read as a part of another (a shapefile's table beside it) is not
// read again. visit throws Error to refuse the file, which goes to problems
// with its reason. progress tells files read, with share the bytes'.
JobOutcome ScanRegionFiles(const RegionFiles& files, const MeshFilter& meshes,
                           const std::function<JobControl(RegionFile& file)>& visit, const RegionProgress& progress,
                           std::vector<SourceProblem>& problems);

// A survey's first-level mesh, as one file holds it.
struct MeshHolding {
    std::string dataCode;
    int mesh = 0;
    std::string source;
};
// The surveys' meshes that two files or more hold: each goes to problems,
// naming every file that holds it, and is to be refused.
std::set<std::pair<std::string, int>> FindDuplicateMeshes(const std::vector<MeshHolding>& holdings,
                                                          std::vector<SourceProblem>& problems);

}  // namespace kasumida
