#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/read/land_use_reader.h"
#include "core/read/source_file.h"

namespace kasumida {

// The one way into land-use data for the window, the GIS driver, the
// comparison and the command line: what a source is, told by its content
// through the formats table, described once, and its meshes read.

// What a source turned out to be.
enum class SourceVerdict {
    LandUse,            // `files` holds the land-use data: the file itself, or the files a zip holds
    NotLandUse,         // neither land-use data nor a zip archive
    UnknownSurvey,      // land-use data of a data code whose classes no list gives
    NoMeshes,           // land-use data without a record that can be placed
    ZipWithoutLandUse,  // a zip archive holding no land-use data
    ZipDamaged,         // a zip archive that cannot be read
    ZipUnsupported,     // a zip archive whose land-use data is encrypted or compressed in a way not read here
    ZipTooLarge,        // a zip archive whose files are too large to unpack into memory
    Unreadable,         // land-use data that cannot be read: `reason` says why
};

// One land-use file: the source itself, or a file inside a zip.
struct LandUseFile {
    std::string entry;      // the name stored in the archive; empty for the source itself
    std::string entryName;  // the same as UTF-8 for showing
    LandUseDescription description;
    // Open for reading its meshes; holds what describing it read (an index,
    // or the whole of a small file).
    std::shared_ptr<LandUseReader> reader;
};

struct SourceDescription {
    SourceVerdict verdict = SourceVerdict::NotLandUse;
    std::vector<LandUseFile> files;  // LandUse: at least one
    std::string dataCode;            // UnknownSurvey: the data code found
    std::string reason;              // Unreadable, ZipWithoutLandUse: why, in Japanese (may be empty)
};

struct SourceOptions {
    // Takes land-use data of a survey whose classes no published list gives
    // (the GIS names its codes by number) rather than refusing it.
    bool unknownSurveys = false;
};

// Tells what the source is and describes the land-use data found, opening
// every land-use file it holds. Throws FileNotFound or Error when the source
// itself cannot be read.
SourceDescription DescribeSource(std::unique_ptr<SourceFile> source, SourceOptions options = {});
SourceDescription DescribeSource(const std::filesystem::path& path);

// Whether the window takes a file of this name without opening it: it is
// then drawn whole (ReadSourceMesh with kWholeFile), as .lus files always were.
bool TakenByName(std::string_view name);

// The land-use file stored as entry in the zip at path, or the file at path
// itself when entry is empty, told by its content again and opened for
// reading. Nothing when progress answered Stop. Throws FileNotFound, or
// Error in Japanese when it is no longer land-use data.
std::unique_ptr<LandUseReader> OpenLandUseFile(const std::filesystem::path& path, const std::string& entry,
                                               const ReadProgress& progress);

// Reads one first-level mesh of that file again from the start, as the
// window converts it (kWholeFile: the file drawn whole, in one pass from its
// start where it is taken by its name). Nothing when progress answered Stop.
// Throws FileNotFound, or Error with a description in Japanese when the file
// is no longer the land-use data it was, its survey's classes are not known,
// or it lacks the mesh.
std::optional<MeshRead> ReadSourceMesh(const std::filesystem::path& path, const std::string& entry, int mesh,
                                       const ReadProgress& progress);

// The name a map of one mesh of a land-use file is proposed under, without
// folder or extension: the stem its kind gives it (a download's "L03-b-21",
// with "_5339"), else the file's own name less its extension (the source's,
// for a file inside a zip stored under a name that cannot be shown), then
// the mesh code unless the name ends in it already ("-5339"). A name cut to
// fit a file system is cut in its stem.
struct MapName {
    std::string stem;
    std::string mesh;
    std::string Whole() const { return stem + mesh; }
};
MapName ProposedMapName(std::string_view sourceName, const LandUseFile& file, int mesh);

}  // namespace kasumida
