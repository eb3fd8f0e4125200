#include <algorithm>
#include <memory>
#include <optional>

#include "core/error.h"
#include "core/read/shapefile/shapefile_names.h"
#include "core/read/shapefile/subdivided_mesh.h"

namespace kasumida {
namespace {

constexpr std::uint64_t kLargestTable = std::uint64_t{1} << 30;  // a whole mesh's table is some 15 MB
constexpr std::uint64_t kLargestText = 1 << 20;                  // .prj and .cpg
constexpr std::size_t kShapefileHeader = 100;

// A path split into folder, stem and lower-cased extension.
struct PathParts {
    std::string_view folder;  // with its trailing slash
    std::string_view stem;
    std::string extension;    // ".shp"
};

PathParts SplitPath(std::string_view path)
{
    PathParts parts;
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    parts.folder = path.substr(0, start);
    const std::string_view name = path.substr(start);
    const std::size_t dot = name.rfind('.');
    parts.stem = name.substr(0, dot);
    if (dot != std::string_view::npos)
        for (const char c : name.substr(dot))
            parts.extension += AsciiLower(c);
    return parts;
}

bool SameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Entries that are files of the archive's own: not folders, nor the
// resource forks macOS packs beside them.
bool IsOwnFile(const ZipEntry& entry)
{
    if (entry.name.empty() || entry.name.back() == '/' || entry.name.starts_with("__MACOSX/"))
        return false;
    return !SplitPath(entry.name).stem.starts_with("._");
}

const ZipEntry* FindBeside(std::span<const ZipEntry> entries, const ZipEntry& of, std::string_view extension)
{
    const PathParts base = SplitPath(of.name);
    for (const ZipEntry& entry : entries) {
        if (!IsOwnFile(entry))
            continue;
        const PathParts parts = SplitPath(entry.name);
        if (parts.extension == extension && SameNoCase(parts.folder, base.folder) && SameNoCase(parts.stem, base.stem))
            return &entry;
    }
    return nullptr;
}

const ZipEntry* FirstWithExtension(std::span<const ZipEntry> entries, std::string_view extension,
                                   bool needsTable = false)
{
    const ZipEntry* first = nullptr;
    for (const ZipEntry& entry : entries)
        if (IsOwnFile(entry) && SplitPath(entry.name).extension == extension &&
            (!needsTable || FindBeside(entries, entry, ".dbf") != nullptr) &&
            (first == nullptr || entry.name < first->name))
            first = &entry;
    return first;
}

std::string Text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string_view StemOf(std::string_view fileName) { return SplitPath(fileName).stem; }

std::string_view FileName(std::string_view path) { return path.substr(SplitPath(path).folder.size()); }

std::string MissingTable(std::string_view shapefile)
{
    return "シェープファイル「" + std::string(shapefile) + "」の属性テーブル（" + std::string(StemOf(shapefile)) +
           ".dbf）がありません。\r.shp と同じ場所にある .dbf を、同じ名前のまま使ってください。";
}

// All of a source's bytes, up to limit.
std::vector<char> ReadAll(ByteSource& source, std::uint64_t limit, std::string_view name)
{
    std::vector<char> bytes;
    if (const auto size = source.Size(); size && *size <= limit)
        bytes.reserve(static_cast<std::size_t>(*size));
    std::array<char, 64 * 1024> buffer;
    while (const std::size_t count = source.Read(buffer)) {
        if (bytes.size() + count > limit)
            throw Error("「" + std::string(name) + "」は、大きすぎるため読み込めません。");
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return bytes;
}

std::vector<char> ReadHead(ByteSource& source, std::size_t count)
{
    std::vector<char> bytes(count);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t got = source.Read(std::span<char>(bytes).subspan(done));
        if (got == 0)
            break;
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

// The header of a .shp (or .shx) in a zip without inflating the whole entry,
// which for a whole mesh is 87 MB (5 MB). Empty when it cannot be had so;
// the bounding box it gives is only checked, so it need not be verified
// against the entry's CRC-32.
std::vector<char> ShapefileHeader(ByteSource& archive, const ZipEntry& entry)
{
    return ReadZipEntryPrefix(archive, entry, kShapefileHeader);
}

}  // namespace

bool HoldsShapefile(std::span<const ZipEntry> entries)
{
    return FirstWithExtension(entries, ".shp") != nullptr || FirstWithExtension(entries, ".dbf") != nullptr;
}

ShapefileParts LoadShapefileParts(ByteSource& archive, std::string_view archiveName)
{
    const std::vector<ZipEntry> entries = ListZipEntries(archive);
    // The first shapefile with its table; else the first one, to name it as
    // the one whose table is missing; else a table alone.
    const ZipEntry* shp = FirstWithExtension(entries, ".shp", true);
    if (shp == nullptr)
        if (const ZipEntry* lone = FirstWithExtension(entries, ".shp"))
            throw Error(MissingTable(FileName(lone->displayName)));
    const ZipEntry* dbf = shp != nullptr ? FindBeside(entries, *shp, ".dbf") : FirstWithExtension(entries, ".dbf");
    if (dbf == nullptr)
        throw Error("ZIPファイルの中に、土地利用細分メッシュのシェープファイル（.shp と .dbf）がありません。");

    ShapefileParts parts;
    const PathParts table = SplitPath(dbf->displayName);
    parts.name = std::string(table.stem);
    parts.containerName = std::string(SplitPath(archiveName).stem);
    if (!table.folder.empty())
        parts.containerName += "/" + std::string(table.folder);
    parts.dbf = ExtractZipEntry(archive, *dbf, kLargestTable);
    if (shp != nullptr)
        parts.header = ShapefileHeader(archive, *shp);
    // The index repeats the .shp's header.
    if (const ZipEntry* index = FindBeside(entries, *dbf, ".shx"); parts.header.empty() && index != nullptr)
        parts.header = ShapefileHeader(archive, *index);
    if (const ZipEntry* prj = FindBeside(entries, *dbf, ".prj"))
        parts.prj = Text(ExtractZipEntry(archive, *prj, kLargestText));
    if (const ZipEntry* cpg = FindBeside(entries, *dbf, ".cpg"))
        parts.cpg = Text(ExtractZipEntry(archive, *cpg, kLargestText));
    return parts;
}

ShapefileParts LoadShapefileParts(std::string_view chosenName, std::string_view folderName, const OpenBeside& open)
{
    const PathParts chosen = SplitPath(chosenName);
    const std::string stem(chosen.stem);
    // The parts beside it, in the case of the chosen file's extension first.
    const bool upper = chosenName.size() >= 4 && chosenName.back() >= 'A' && chosenName.back() <= 'Z';
    auto openPart = [&](std::string_view lower) -> std::unique_ptr<ByteSource> {
        std::string other(lower);
        for (char& c : other)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        for (const std::string& extension : upper ? std::array{other, std::string(lower)}
                                                  : std::array{std::string(lower), other})
            if (auto source = open(stem + extension))
                return source;
        return nullptr;
    };

    ShapefileParts parts;
    parts.name = stem;
    parts.containerName = std::string(folderName);
    const auto dbf = chosen.extension == ".dbf" ? open(std::string(chosenName)) : openPart(".dbf");
    if (!dbf)
        throw Error(MissingTable(chosenName));
    parts.dbf = ReadAll(*dbf, kLargestTable, stem + ".dbf");
    if (auto shp = chosen.extension == ".shp" ? open(std::string(chosenName)) : openPart(".shp"))
        parts.header = ReadHead(*shp, kShapefileHeader);
    if (auto prj = openPart(".prj"))
        parts.prj = Text(ReadAll(*prj, kLargestText, stem + ".prj"));
    if (auto cpg = openPart(".cpg"))
        parts.cpg = Text(ReadAll(*cpg, kLargestText, stem + ".cpg"));
    return parts;
}

ShapefileParts LoadShapefileParts(const std::filesystem::path& chosen)
{
    const std::filesystem::path folder = chosen.parent_path();
    return LoadShapefileParts(PathText(chosen.filename()), PathText(folder.filename()),
                              [&](const std::string& name) -> std::unique_ptr<ByteSource> {
                                  try {
                                      return OpenFileSource(folder / std::filesystem::path(name));
                                  } catch (const FileNotFound&) {
                                      return nullptr;
                                  }
                              });
}

}  // namespace kasumida
