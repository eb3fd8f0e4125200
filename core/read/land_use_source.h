#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/land_use_classes.h"
#include "core/job.h"
#include "core/read/byte_source.h"
#include "core/model/datum.h"
#include "core/read/land_use_index.h"
#include "core/read/shapefile/subdivided_mesh.h"

namespace kasumida {

// The one way into land-use data for the window and the GIS driver alike:
// what a file is, told by its content, described once, and its meshes read.

enum class SourceFormat {
    Lus,             // the floppy-disk edition
    UnifiedText,     // the national unified text layout
    SubdividedMesh,  // today's downloads: a shapefile of 100 m cells per first-level mesh
};

// The window's rule for .lus files: the last four characters are exactly
// ".lus" or ".LUS"; a mixed-case ending is not one.
bool HasLusName(std::string_view name);

// What the first bytes of a file and its name say it is, without reading
// further: the GIS driver's first look. A zip archive is Zip whatever it
// holds; a .shp file is SubdividedMesh before its table has been seen.
enum class SourceKind { Lus, UnifiedText, SubdividedMesh, Zip };
std::optional<SourceKind> RecogniseSource(std::span<const char> head, std::string_view name);

// Whether these first bytes begin an attribute table (.dbf) with the fields
// of a subdivided-mesh download.
bool LooksLikeSubdividedMeshTable(std::span<const char> head);

// Whether these first bytes begin unified land-use text: a header record of
// one of the land-use data codes (L03-…).
bool LooksLikeUnifiedLandUse(std::span<const char> head);

// The datum a download's name gives: "-jgd2011" JGD2011, "-jgd" JGD2000,
// anything else (the surveys up to 1997, "-tky") Tokyo.
Datum DatumOfName(std::string_view name);

// What a source turned out to be.
enum class SourceVerdict {
    LandUse,            // `files` holds the land-use data: the file itself, or the files a zip holds
    NotLandUse,         // neither land-use data nor a zip archive
    UnknownSurvey,      // unified land-use text of a data code whose classes no list gives
    NoMeshes,           // land-use data without a record that can be placed
    ZipWithoutLandUse,  // a zip archive holding no land-use data
    ZipDamaged,         // a zip archive that cannot be read
    ZipUnsupported,     // a zip archive whose land-use data is encrypted or compressed in a way not read here
    ZipTooLarge,        // a zip archive whose files are too large to unpack into memory
    Unreadable,         // land-use data that cannot be read: `reason` says why
};

// One land-use data file: the source itself, or a file inside a zip.
struct LandUseFile {
    SourceFormat format = SourceFormat::UnifiedText;
    std::string entry;      // the name stored in the archive; empty for the source itself
    std::string entryName;  // the same as UTF-8 for showing
    std::string dataCode;   // "L03-18M"; empty for .lus data
    Survey survey = Survey::Lus;
    Datum datum = Datum::Tokyo;
    // Records in each first-level mesh; not counted for .lus data, which is
    // drawn whole.
    std::map<int, std::uint64_t> meshRecords;
    // A subdivided mesh is read whole to be described: its raster, so that
    // it need not be read twice.
    std::shared_ptr<const SubdividedMesh> subdivided;
};

struct SourceDescription {
    SourceVerdict verdict = SourceVerdict::NotLandUse;
    std::vector<LandUseFile> files;  // LandUse: at least one
    std::string dataCode;            // UnknownSurvey: the data code found
    std::string reason;              // Unreadable: why, in Japanese
};

// Reads the source to tell what it is (name is its file name, for the rules
// that go by names; folderName the folder's, which a download's datum may be
// read from); the land-use data found is indexed, a subdivided mesh read. The
// files beside a shapefile are opened with beside. Throws FileNotFound or
// Error when the source cannot be read.
SourceDescription DescribeSource(ByteSource& source, std::string_view name, std::string_view folderName = {},
                                 const OpenBeside& beside = {});
SourceDescription DescribeSource(const std::filesystem::path& path);

// The largest file inside a zip archive that is unpacked into memory.
inline constexpr std::uint64_t kLargestZipEntry = std::uint64_t{1} << 30;

// How far reading has come, in percent; Stop ends the reading.
using ReadProgress = std::function<JobControl(int percent)>;

// The bytes of a land-use file: source itself when entry is empty, else that
// entry unpacked. Nothing when progress answered Stop. Throws Error, in
// Japanese, when the archive no longer holds the entry or it cannot be unpacked.
std::optional<std::unique_ptr<ByteSource>> OpenLandUseFile(std::unique_ptr<ByteSource> source,
                                                           const std::string& entry, const ReadProgress& progress);

struct MeshCells {
    Survey survey = Survey::Of1991;
    std::vector<std::uint8_t> codes;  // kMeshCells x kMeshCells, row 0 the northernmost
    std::vector<std::string> warnings;  // what was passed over or taken in doubt, in Japanese, one line each
};

// Reads the land-use file again from the start (entry inside the zip at
// path, or the file at path itself when entry is empty), tells its format
// again, indexes it and decodes the first-level mesh, exactly as the GIS
// driver does. Nothing when progress answered Stop. Throws FileNotFound, or
// Error with a description in Japanese when the file is no longer the
// land-use data it was, or lacks the mesh.
std::optional<MeshCells> ReadSourceMesh(const std::filesystem::path& path, const std::string& entry, int mesh,
                                        const ReadProgress& progress);

}  // namespace kasumida
