#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/job.h"
#include "core/model/datum.h"
#include "core/model/land_use_classes.h"
#include "core/model/mesh_geometry.h"
#include "core/read/source_file.h"

namespace kasumida {

// The one interface every format of land-use data is read through. Each
// format lives in a folder of its own under core/read and gives one
// LandUseFormat; the formats table (LandUseFormats) lists them. Nothing
// outside a format's folder asks which format a file is: the window, the GIS
// driver, the comparison and the command line recognise, describe and read
// through this interface alone.

// How far reading has come: percent of the whole, and, while a file is drawn
// whole record by record, the mesh code of the record about to be drawn (the
// first eight characters of its line as UTF-8), empty otherwise.
struct ReadStep {
    int percent = 0;
    std::string_view record;
};
// Answers Stop to end the reading. May be empty: no one is told, and a
// reader then reads as fast as it can (a large file in two threads).
using ReadProgress = std::function<JobControl(const ReadStep& step)>;

// Reading bytes as a share of the whole: of `total` bytes read, percent
// [from, to) told to progress; empty when progress is.
ProgressSource::Report ByteProgress(const ReadProgress& progress, int from, int to, std::uint64_t total);

// One class-area field of a source whose cells carry the area of each class
// (the third-level mesh) rather than one class.
struct AreaField {
    std::string field;  // the field's name in the file, UTF-8
    std::string name;   // the class it holds, UTF-8 ("田", "解析範囲外")
    int value = 0;      // the cell value of that class in the survey's 100 m data; 0 for outside the survey
};

// What a reader found a file to hold.
struct LandUseDescription {
    std::string_view format;    // the format's name (LandUseFormat::name)
    std::string_view edition;   // what people call it, in Japanese: "土地利用細分メッシュ"
    // The classification the cell values name; nothing for a survey whose
    // classes no published list gives.
    std::optional<Survey> survey;
    int year = 0;               // the survey's year; 0 when the file does not tell
    std::string dataCode;       // "L03-18M", "L03-b-21", "L03-a-16", "LUS"
    Datum datum = Datum::Tokyo;
    int cells = kMeshCells;     // cells along each side of a first-level mesh: 800 (100 m) or 80 (1 km)
    // Where the cells carry class areas: the fields, in the file's order.
    std::vector<AreaField> areaFields;
    // Drawn whole by the window, every record on one first-level mesh's grid
    // whatever mesh it names, as the window has always drawn .lus files.
    bool drawnWhole = false;
    // The records placed in each first-level mesh (4-digit code, e.g. 5339).
    std::map<int, std::uint64_t> meshes;
    // The name a map of one of its meshes is proposed under, less an
    // underscore and the mesh code, when the file's kind gives one
    // ("L03-b-21" gives "L03-b-21_5339" for every survey's download of mesh
    // 5339, whatever the shapefile inside is called); empty: the file's own name.
    std::string mapStem;
    // The files it is read from, by name: the chosen one first, then those
    // beside it (a shapefile's .dbf, .prj, .cpg).
    std::vector<std::string> files;
    // What was passed over or taken in doubt while describing it, in
    // Japanese, one line each.
    std::vector<std::string> warnings;
    // Records passed over, by reason (a short English phrase), with counts:
    // what a GIS reports of the damaged lines of a text layout.
    std::map<std::string, std::uint64_t> skipped;
    // What a GIS shows of it beyond the above (the unified text's maker,
    // line counts, records passed over by reason), as name and value.
    std::vector<std::pair<std::string, std::string>> metadata;
};

// One first-level mesh as read.
struct MeshRead {
    Survey survey = Survey::Lus;  // the classification the values name
    int cells = kMeshCells;  // along each side
    // cells x cells class values, row 0 the northernmost, column 0 the
    // westernmost; 0 where no record gives a cell. Where the cells carry
    // areas, the class of the largest area.
    std::vector<std::uint8_t> values;
    // Where the cells carry areas: per area field (in the description's
    // order), cells x cells areas in square metres as stored.
    std::vector<std::vector<std::uint32_t>> areas;
    std::uint64_t placed = 0;           // records that gave cells
    std::vector<std::string> warnings;  // what was passed over or taken in doubt, in Japanese
};

// The mesh value that asks a reader for its file drawn whole.
inline constexpr int kWholeFile = 0;

// An opened land-use file: its description, and its meshes read on demand.
class LandUseReader {
public:
    virtual ~LandUseReader() = default;
    virtual const LandUseDescription& Description() const = 0;
    // Reads one first-level mesh (kWholeFile: the file drawn whole, where the
    // description says it is so drawn). Nothing when progress answered Stop.
    // Throws Error, in Japanese, when the file no longer holds the mesh or
    // cannot be read.
    virtual std::optional<MeshRead> ReadMesh(int mesh, const ReadProgress& progress) = 0;
};

// One format: how it is told, and how it is opened.
struct LandUseFormat {
    std::string_view name;  // "LUS", "UNIFIED_TEXT", "SUBDIVIDED_MESH"
    // Whether the window takes a file of this name without opening it, as it
    // has always taken .lus files; such a file is drawn whole.
    bool (*takesName)(std::string_view name);
    // Whether this is the format of the file, from its first bytes and its
    // name (and, for a file of several parts, what lies beside it). Claims a
    // file whose damage the format can name, so that opening says what is wrong.
    bool (*recognises)(SourceFile& file);
    // Reads what the file holds (an index, or the whole of a small file).
    // Nothing when progress answered Stop. Throws FileNotFound, or Error in
    // Japanese saying why the file cannot be read as this format.
    std::unique_ptr<LandUseReader> (*open)(SourceFile& file, const ReadProgress& progress);
    // Draws a file taken by its name whole, in one pass from its start, with
    // progress per record; nullptr for the formats that are never so taken.
    std::optional<MeshRead> (*readWhole)(SourceFile& file, const ReadProgress& progress);
    // For a file this format does not recognise but that holds its edition
    // in a form not read here (a download's GML or GeoJSON), what to tell
    // the user, in Japanese; empty for any other file. nullptr when there is
    // no such form.
    std::string (*otherForm)(SourceFile& file);
};

// Every format, in the order they are tried.
std::span<const LandUseFormat* const> LandUseFormats();

// The format that recognises the file; nullptr when none does.
const LandUseFormat* RecogniseFormat(SourceFile& file);

// The format that takes a file of this name without opening it; nullptr when none does.
const LandUseFormat* FormatTakingName(std::string_view name);

// The format of a file: the one that takes it by its name, else the one that
// recognises its content; nullptr when none does.
const LandUseFormat* FormatOf(SourceFile& file);

}  // namespace kasumida
