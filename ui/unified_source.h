#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/draw/land_use_classes.h"
#include "core/job.h"
#include "core/read/land_use_index.h"

namespace kasumida {

// What a chosen source that is not named .lus turned out to be, read by its
// first bytes rather than by its name.
enum class SourceVerdict {
    NotLandUse,         // neither unified land-use text nor a zip archive
    Unified,            // unified land-use text: `files` holds it, or the ones a zip holds
    UnknownSurvey,      // unified land-use text of a data code whose classes no list gives
    NoMeshes,           // unified land-use text without a record that can be placed
    ZipWithoutLandUse,  // a zip archive holding no unified land-use text
    ZipDamaged,         // a zip archive that cannot be read
    ZipUnsupported,     // a zip archive whose land-use data is encrypted or compressed in a way not read here
    ZipTooLarge,        // a zip archive whose files are too large to unpack into memory
};

// One unified land-use text file: a file on disk, or a file inside a zip.
struct UnifiedFile {
    std::string entry;      // the name stored in the archive; empty for a file on disk
    std::string entryName;  // the same as UTF-8 for showing
    std::string dataCode;   // "L03-18M"
    Survey survey = Survey::Of1991;
    std::map<int, std::uint64_t> meshRecords;  // records in each first-level mesh
};

struct SourceInspection {
    SourceVerdict verdict = SourceVerdict::NotLandUse;
    std::vector<UnifiedFile> files;  // Unified: at least one
    std::string dataCode;            // UnknownSurvey: the data code found
};

// Whether these first bytes begin unified land-use text: a header record of
// one of the land-use data codes (L03-…).
bool LooksLikeUnifiedLandUse(std::span<const char> head);

// Reads the file at path to tell what it is; a unified file (or each one in
// a zip) is indexed. Throws FileNotFound or Error when the file cannot be read.
SourceInspection InspectSource(const std::filesystem::path& path);

// The largest file inside a zip archive that is unpacked into memory.
inline constexpr std::uint64_t kLargestZipEntry = std::uint64_t{1} << 30;

// How far reading has come, in percent; Stop ends the reading.
using ReadProgress = std::function<JobControl(int percent)>;

struct MeshCells {
    Survey survey = Survey::Of1991;
    std::vector<std::uint8_t> codes;  // kMeshCells x kMeshCells, row 0 the northernmost
};

// Reads the file again from the start (entry inside the zip at path, or the
// file at path itself when entry is empty), indexes it and decodes the
// first-level mesh, exactly as the GIS driver does. Nothing when progress
// answered Stop. Throws FileNotFound, or Error with a description in Japanese
// when the file is no longer the land-use data it was, or lacks the mesh.
std::optional<MeshCells> ReadUnifiedMesh(const std::filesystem::path& path, const std::string& entry, int mesh,
                                         const ReadProgress& progress);

}  // namespace kasumida
