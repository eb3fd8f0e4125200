#include "core/read/shapefile/shapefile_parts.h"

#include <memory>

#include "core/error.h"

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

std::optional<std::string> Text(SourceFile& chosen, std::string_view extension, std::vector<std::string>& files)
{
    const std::unique_ptr<SourceFile> file = chosen.Beside(extension);
    if (!file)
        return std::nullopt;
    files.push_back(file->Name());
    const std::optional<std::vector<char>> text = file->Bytes(kLargestText);
    return text ? std::string(text->begin(), text->end()) : std::string();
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
        if (HasExtension(chosen.Name(), extension))
            parts.header = chosen.Prefix(kShapefileHeader);
        else if (const std::unique_ptr<SourceFile> part = chosen.Beside(extension))
            parts.header = part->Prefix(kShapefileHeader);
    }
    parts.prj = Text(chosen, ".prj", parts.files);
    parts.cpg = Text(chosen, ".cpg", parts.files);
    return parts;
}

}  // namespace kasumida
