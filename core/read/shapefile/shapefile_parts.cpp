/*
 * Gathers one shapefile's parts from the chosen .shp or .dbf and the files beside it: the whole
 * table, the first 100 bytes of the .shp or its .shx, and the .prj and .cpg text, listing each
 * file read in parts.files. IsShapefileChoice and TableHead serve the cheap look before a read,
 * and LoadShapefileParts does the read. CheckShapefileBox then takes the CellSpan a reader built
 * while placing cells and compares it with the header's bounding box.
 */
#include "core/read/shapefile/shapefile_parts.h"

#include <array>
#include <bit>
#include <cmath>
#include <memory>

#include "core/error.h"
#include "core/model/mesh_geometry.h"

namespace kasumida {
namespace {

constexpr std::uint64_t kLargestTable = std::uint64_t{1} << 30;  // a whole mesh's table is some 15 MB
constexpr std::uint64_t kLargestText = 1 << 20;                  // .prj and .cpg
constexpr std::size_t kShapefileHeader = 100;

std::string MissingTable(std::string_view shapefile)
{
    return "シェープファイル「" + std::string(shapefile) + "」の属性テーブル（" + std::string(StemOf(shapefile)) +
           ".dbf）がありません。\r.shp と同じ場所にある .dbf を、同じ名前のまま使ってください。";
}

// There are three outcomes: nullopt when no such file is beside the chosen one; otherwise its name
// is listed, and the result is its text, or an empty string when Bytes gives none.
std::optional<std::string> Text(SourceFile& chosen, std::string_view extension, std::vector<std::string>& files)
{
    const std::unique_ptr<SourceFile> file = chosen.Beside(extension);
    if (!file)
        return std::nullopt;
    files.push_back(file->Name());
    const std::optional<std::vector<char>> text = file->Bytes(kLargestText);
    return text ? std::string(text->begin(), text->end()) : std::string();
}

double LittleEndianDouble(std::span<const char> bytes, std::size_t at)
{
    std::uint64_t bits = 0;
    // Byte at + 7 is shifted in first and ends in the top bits, so the eight bytes read as
    // little-endian on any host.
    for (std::size_t i = 8; i-- > 0;)
        bits = bits << 8 | static_cast<unsigned char>(bytes[at + i]);
    return std::bit_cast<double>(bits);
}

}  // namespace

bool LooksLikeShapefile(std::span<const char> head)
{
    // File code 9994, big-endian, then five unused words and the length.
    return head.size() >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 0x27 && head[3] == 0x0A;
}

bool IsShapefileChoice(SourceFile& file)
{
    if (HasExtension(file.Name(), ".shp"))
        return true;
    // In an archive a .dbf stands for its shapefile only where no .shp does,
    // so that one shapefile is taken once; chosen by itself, it stands for it.
    return HasExtension(file.Name(), ".dbf") && (file.Entry().empty() || file.Beside(".shp") == nullptr);
}

std::vector<char> TableHead(SourceFile& chosen, std::size_t length)
{
    if (HasExtension(chosen.Name(), ".dbf"))
        return chosen.Prefix(length);
    const std::unique_ptr<SourceFile> table = chosen.Beside(".dbf");
    return table ? table->Prefix(length) : std::vector<char>();
}

std::optional<ShapefileParts> LoadShapefileParts(SourceFile& chosen, const ProgressSource::Report& progress)
{
    ShapefileParts parts;
    parts.name = std::string(StemOf(chosen.Name()));
    parts.containerName = chosen.FolderName();
    parts.files.push_back(chosen.Name());
    const bool tableChosen = HasExtension(chosen.Name(), ".dbf");
    std::unique_ptr<SourceFile> besideTable = tableChosen ? nullptr : chosen.Beside(".dbf");
    // table may point into besideTable, which must stay alive while table is used.
    SourceFile* const table = tableChosen ? &chosen : besideTable.get();
    if (table == nullptr)
        throw Error(MissingTable(chosen.Name()));
    if (!tableChosen)
        parts.files.push_back(table->Name());
    std::optional<std::vector<char>> bytes = table->Bytes(kLargestTable, progress);
    if (!bytes)
        return std::nullopt;
    parts.dbf = std::move(*bytes);
    // The index repeats the .shp's header.
    for (const char* extension : {".shp", ".shx"}) {
        if (!parts.header.empty())
            break;
        if (HasExtension(chosen.Name(), extension)) {
            // Read already, to recognise it.
            const std::span<const char> head = chosen.Head();
            // A head shorter than 100 bytes is kept as it is; CheckShapefileBox then warns that it
            // cannot read it.
            parts.header.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min(head.size(), kShapefileHeader)));
        } else if (const std::unique_ptr<SourceFile> part = chosen.Beside(extension)) {
            parts.header = part->Prefix(kShapefileHeader);
        }
    }
    parts.prj = Text(chosen, ".prj", parts.files);
    parts.cpg = Text(chosen, ".cpg", parts.files);
    return parts;
}

void CheckShapefileBox(const ShapefileParts& parts, int mesh, int cells, const CellSpan& span,
                       std::vector<std::string>& warnings)
{
    // A maxSouth still at -1, CellSpan's starting value, means no cell was placed.
    if (parts.header.empty() || span.maxSouth < 0)
        return;
    if (!LooksLikeShapefile(parts.header) || parts.header.size() < kShapefileHeader) {
        warnings.push_back("シェープファイル（.shp）のヘッダーが読めないため、範囲を確かめていません。");
        return;
    }
    const double west = MeshWest(mesh);
    const double south = MeshSouth(mesh);
    // With cells = 800, a row spans 1/1200 degree and a column 1/800. Each maximum adds 1 to reach
    // the far edge of the last cell, so a full grid gives Xmax = west + 1 and Ymax = south +
    // 800/1200.
    const double rowsPerDegree = 1.5 * cells, columnsPerDegree = cells;
    // Xmin, Ymin, Xmax, Ymax from byte 36.
    const double expected[4] = {west + span.minWest / columnsPerDegree, south + span.minSouth / rowsPerDegree,
                                west + (span.maxWest + 1) / columnsPerDegree, south + (span.maxSouth + 1) / rowsPerDegree};
    constexpr double kTolerance = 0.1 / kRowsPerDegree;
    for (int i = 0; i < 4; ++i) {
        const double found = LittleEndianDouble(parts.header, 36 + 8 * static_cast<std::size_t>(i));
        // The test is a negated <= so that a NaN read from the header also warns.
        if (!(std::abs(found - expected[i]) <= kTolerance)) {
            warnings.push_back("シェープファイル（.shp）の範囲が、属性テーブルのメッシュコードの範囲と合いません。"
                               "区画はメッシュコードの位置に置きました。");
            return;
        }
    }
}

}  // namespace kasumida
