#include "core/read/shapefile/subdivided_mesh.h"

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "core/error.h"
#include "core/read/land_use_index.h"
#include "core/read/shapefile/shapefile_names.h"

namespace kasumida {
namespace {

// shapelib reads through hooks that take no context of their own: the bytes
// of the files it may open are put here for the length of one reading.
struct MemoryFiles {
    std::span<const char> dbf;
    std::span<const char> cpg;
};
thread_local const MemoryFiles* tCurrentFiles = nullptr;

struct MemoryFile {
    std::span<const char> bytes;
    std::size_t position = 0;
};

bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

SAFile OpenMemory(const char* name, const char* access)
{
    if (tCurrentFiles == nullptr || std::strpbrk(access, "wa+") != nullptr)
        return nullptr;
    std::span<const char> bytes;
    if (EndsWithNoCase(name, ".dbf"))
        bytes = tCurrentFiles->dbf;
    else if (EndsWithNoCase(name, ".cpg") && tCurrentFiles->cpg.data() != nullptr)
        bytes = tCurrentFiles->cpg;
    else
        return nullptr;
    return reinterpret_cast<SAFile>(new MemoryFile{bytes});
}

SAOffset ReadMemory(void* out, SAOffset size, SAOffset count, SAFile file)
{
    auto& memory = *reinterpret_cast<MemoryFile*>(file);
    if (size == 0)
        return 0;
    const std::size_t left = memory.bytes.size() - memory.position;
    const std::size_t items = std::min<std::size_t>(count, left / size);
    if (items == 0)
        return 0;
    std::memcpy(out, memory.bytes.data() + memory.position, items * size);
    memory.position += items * size;
    return items;
}

SAOffset WriteMemory(void*, SAOffset, SAOffset, SAFile) { return 0; }

SAOffset SeekMemory(SAFile file, SAOffset offset, int whence)
{
    auto& memory = *reinterpret_cast<MemoryFile*>(file);
    std::size_t base = 0;
    if (whence == SEEK_CUR)
        base = memory.position;
    else if (whence == SEEK_END)
        base = memory.bytes.size();
    // shapelib seeks within the file it has sized; a seek past the end is
    // kept at the end, so that the read there finds nothing.
    const std::size_t to = offset > memory.bytes.size() - std::min(base, memory.bytes.size())
                               ? memory.bytes.size()
                               : base + offset;
    memory.position = to;
    return 0;
}

SAOffset TellMemory(SAFile file) { return reinterpret_cast<MemoryFile*>(file)->position; }
int FlushMemory(SAFile) { return 0; }
int CloseMemory(SAFile file)
{
    delete reinterpret_cast<MemoryFile*>(file);
    return 0;
}
int RemoveNothing(const char*) { return -1; }
void IgnoreError(const char*) {}
double ReadDouble(const char* text) { return std::strtod(text, nullptr); }

struct DbfCloser {
    void operator()(DBFInfo* dbf) const { DBFClose(dbf); }
};
using Dbf = std::unique_ptr<DBFInfo, DbfCloser>;

Dbf OpenDbf(const ShapefileParts& parts)
{
    SAHooks hooks{};
    hooks.FOpen = OpenMemory;
    hooks.FRead = ReadMemory;
    hooks.FWrite = WriteMemory;
    hooks.FSeek = SeekMemory;
    hooks.FTell = TellMemory;
    hooks.FFlush = FlushMemory;
    hooks.FClose = CloseMemory;
    hooks.Remove = RemoveNothing;
    hooks.Error = IgnoreError;
    hooks.Atof = ReadDouble;
    const MemoryFiles files{parts.dbf, parts.cpg ? std::span<const char>(*parts.cpg) : std::span<const char>()};
    tCurrentFiles = &files;
    Dbf dbf(DBFOpenLL("table.dbf", "rb", &hooks));
    tCurrentFiles = nullptr;
    return dbf;
}

// The mesh code and class code fields of a table, by the survey's convention.
struct Fields {
    int mesh = -1;
    int code = -1;
    bool fourDigits = false;  // the class field is wide enough for four-digit codes
    bool l03b = false;        // named L03b_00n (1976 to 2006, and 2021)
};

enum class TextEncoding { Unknown, Utf8, Cp932 };

// A .cpg file, or the language driver byte in the table's header, names the
// encoding of its text.
TextEncoding DeclaredEncoding(const ShapefileParts& parts)
{
    if (parts.cpg) {
        std::string key;
        for (const char c : *parts.cpg)
            if (c != '-' && c != '_' && c != ' ' && c != '\r' && c != '\n' && c != '\t')
                key += AsciiLower(c);
        if (key == "utf8" || key == "65001")
            return TextEncoding::Utf8;
        if (key == "932" || key == "cp932" || key == "sjis" || key == "shiftjis" || key == "windows31j" ||
            key == "ansi932" || key == "ms932")
            return TextEncoding::Cp932;
        return TextEncoding::Unknown;
    }
    // Language driver 0x13: Japanese Shift-JIS (code page 932).
    if (parts.dbf.size() > 29 && static_cast<unsigned char>(parts.dbf[29]) == 0x13)
        return TextEncoding::Cp932;
    return TextEncoding::Unknown;
}

Fields FindFields(DBFInfo* dbf, TextEncoding declared, std::vector<std::string>& names,
                  std::vector<std::string>& warnings)
{
    const int count = DBFGetFieldCount(dbf);
    std::vector<std::pair<std::string, int>> stored;
    for (int i = 0; i < count; ++i) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0;
        int decimals = 0;
        DBFGetFieldInfo(dbf, i, name, &width, &decimals);
        stored.emplace_back(name, width);
        names.push_back(ZipDisplayName(name));
    }
    // The declared encoding first; then the other, since the names are
    // known in both and a wrong .cpg should not hide them.
    bool undeclared = false;
    auto find = [&](std::string_view utf8, std::string_view cp932) {
        const TextEncoding order[] = {declared == TextEncoding::Cp932 ? TextEncoding::Cp932 : TextEncoding::Utf8,
                                      declared == TextEncoding::Cp932 ? TextEncoding::Utf8 : TextEncoding::Cp932};
        for (const TextEncoding encoding : order)
            for (int i = 0; i < count; ++i)
                if (FieldNameIs(stored[static_cast<std::size_t>(i)].first,
                                encoding == TextEncoding::Utf8 ? utf8 : cp932)) {
                    undeclared |= declared != TextEncoding::Unknown && encoding != declared && utf8 != cp932;
                    return i;
                }
        return -1;
    };
    Fields fields;
    for (const FieldConvention& convention : kFieldConventions) {
        const int mesh = find(convention.mesh, convention.meshCp932);
        const int code = find(convention.code, convention.codeCp932);
        if (mesh < 0 || code < 0 || mesh == code)
            continue;
        fields.mesh = mesh;
        fields.code = code;
        fields.fourDigits = stored[static_cast<std::size_t>(code)].second >= 2;
        fields.l03b = &convention == &kFieldConventions[0];
        if (undeclared)
            warnings.push_back(std::string("属性テーブル（.dbf）の項目名が、文字コードの指定（.cpg）の ") +
                               (declared == TextEncoding::Utf8 ? "UTF-8" : "Shift_JIS") + " ではありません。");
        return fields;
    }
    return fields;
}

// The cell value of a class code: one character as in the unified text
// (0-9, A-G as 10-16), four digits (leading zeros perhaps lost in a numeric
// field) as the place of the letter they carry.
[[gnu::always_inline]] inline int CellValue(std::string_view code)
{
    if (code.size() == 4) {
        std::uint32_t x = 0;
        std::memcpy(&x, code.data(), sizeof x);
        if ((x & 0xF0F0F0F0u) == 0x30303030u && ((x + 0x06060606u) & 0xF0F0F0F0u) == 0x30303030u) {
            const int hundreds = (code[0] - '0') * 10 + (code[1] - '0');
            const int units = (code[2] - '0') * 10 + (code[3] - '0');
            if (units == 0)
                return hundreds <= 16 ? hundreds : -1;
            return hundreds != 9 ? -1 : units == 1 ? 9 : units == 2 ? kRailwayCode : -1;
        }
        return -1;
    }
    if (code.size() == 1) {
        const char c = code[0];
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'G')
            return c - 'A' + 10;
        return -1;
    }
    if (code.empty() || code.size() > 4)
        return -1;
    int value = 0;
    for (const char c : code) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    if (value == 901)
        return 9;
    if (value == 902)
        return kRailwayCode;
    if (value % 100 != 0 || value / 100 > 16)
        return -1;
    return value / 100;
}

[[gnu::always_inline]] inline std::string_view Trimmed(std::string_view view)
{
    while (!view.empty() && (view.front() == ' ' || view.front() == '\0'))
        view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\0'))
        view.remove_suffix(1);
    return view;
}

// A cell's 10-digit mesh code: the third-level mesh, then the cell's row
// from the south and column from the west.
struct CellCode {
    int firstLevelMesh = 0;
    int south = 0;  // cells from the mesh's southern edge
    int west = 0;
};

// Whether all eight bytes of x are ASCII digits: each high nibble 3, and
// adding 6 carries into none of them.
constexpr bool EightDigits(std::uint64_t x)
{
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t kThrees = 0x3030303030303030u;
    return (x & kHigh) == kThrees && ((x + 0x0606060606060606u) & kHigh) == kThrees;
}

[[gnu::always_inline]] inline std::optional<CellCode> ParseCellCode(std::string_view code)
{
    std::uint64_t first = 0;
    if (code.size() == 10)
        std::memcpy(&first, code.data(), sizeof first);
    if (code.size() != 10 || !EightDigits(first) || code[8] < '0' || code[8] > '9' || code[9] < '0' || code[9] > '9')
        return std::nullopt;
    auto digit = [&](std::size_t at) { return code[at] - '0'; };
    if (digit(4) > 7 || digit(5) > 7)
        return std::nullopt;
    CellCode cell;
    cell.firstLevelMesh = digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3);
    cell.south = digit(4) * 100 + digit(6) * 10 + digit(8);
    cell.west = digit(5) * 100 + digit(7) * 10 + digit(9);
    return cell;
}

double LittleEndianDouble(std::span<const char> bytes, std::size_t at)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 8; i-- > 0;)
        bits = bits << 8 | static_cast<unsigned char>(bytes[at + i]);
    return std::bit_cast<double>(bits);
}

// The .shp header's bounding box against the cells the mesh codes placed:
// the polygons are the cells' squares, so both must agree to a small part
// of a cell (the corners carry a little rounding).
void CheckBoundingBox(const ShapefileParts& parts, int mesh, int minSouth, int maxSouth, int minWest, int maxWest,
                      std::vector<std::string>& warnings)
{
    if (parts.header.empty() || maxSouth < 0)
        return;
    if (!LooksLikeShapefile(parts.header) || parts.header.size() < 100) {
        warnings.push_back("シェープファイル（.shp）のヘッダーが読めないため、範囲を確かめていません。");
        return;
    }
    const double west = mesh % 100 + 100.0;
    const double south = mesh / 100 / 1.5;
    const double expected[4] = {west + minWest / 800.0, south + minSouth / 1200.0, west + (maxWest + 1) / 800.0,
                                south + (maxSouth + 1) / 1200.0};
    constexpr double kTolerance = 0.1 / 1200.0;
    for (int i = 0; i < 4; ++i) {
        const double found = LittleEndianDouble(parts.header, 36 + 8 * static_cast<std::size_t>(i));
        if (!(std::abs(found - expected[i]) <= kTolerance)) {
            warnings.push_back("シェープファイル（.shp）の範囲が、属性テーブルのメッシュコードの範囲と合いません。"
                               "区画はメッシュコードの位置に置きました。");
            return;
        }
    }
}

std::string Count(std::uint64_t n) { return std::to_string(n) + " 件"; }

}  // namespace

bool FieldNameIs(std::string_view stored, std::string_view encoded)
{
    if (stored.empty() || stored.size() > encoded.size())
        return false;
    if (!std::equal(stored.begin(), stored.end(), encoded.begin(),
                    [](char a, char b) { return AsciiLower(a) == AsciiLower(b); }))
        return false;
    constexpr std::size_t kLongestFieldName = 11;
    return stored.size() == encoded.size() || (encoded.size() > kLongestFieldName && stored.size() + 3 > kLongestFieldName);
}

bool LooksLikeShapefile(std::span<const char> head)
{
    // File code 9994, big-endian, then five unused words and the length.
    return head.size() >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 0x27 && head[3] == 0x0A;
}

SubdividedMesh ReadSubdividedMesh(const ShapefileParts& parts)
{
    const Dbf dbf = OpenDbf(parts);
    if (!dbf)
        throw Error("属性テーブル（.dbf）が壊れているため、読み込めません。");
    const TextEncoding declared = DeclaredEncoding(parts);
    std::vector<std::string> names;
    SubdividedMesh result;
    const Fields fields = FindFields(dbf.get(), declared, names, result.warnings);
    if (fields.mesh < 0) {
        std::string found;
        for (const std::string& name : names)
            found += (found.empty() ? "「" : "、「") + name + "」";
        throw Error("属性テーブル（.dbf）の項目が、土地利用細分メッシュのものではありません。\r" +
                    (found.empty() ? std::string("項目がありません。") : "項目: " + found));
    }

    const NameFacts facts = ReadNameFacts(parts.name, parts.containerName);
    // Cells no record gives hold kNotGiven until the end, which tells a
    // second record of a cell from the first.
    constexpr std::uint8_t kNotGiven = 0xFF;
    result.cells.assign(static_cast<std::size_t>(kMeshCells) * kMeshCells, kNotGiven);

    // A table cut short keeps the records it holds whole; shapelib would
    // read the missing ones as blanks.
    const int announced = DBFGetRecordCount(dbf.get());
    const std::uint64_t whole = dbf->nRecordLength > 0 && parts.dbf.size() > static_cast<std::size_t>(dbf->nHeaderLength)
                                    ? (parts.dbf.size() - static_cast<std::size_t>(dbf->nHeaderLength)) /
                                          static_cast<std::size_t>(dbf->nRecordLength)
                                    : 0;
    const int records = static_cast<int>(std::min<std::uint64_t>(whole, static_cast<std::uint64_t>(std::max(announced, 0))));
    if (records < announced)
        result.warnings.push_back("属性テーブル（.dbf）が途中で切れています。レコード " + Count(static_cast<std::uint64_t>(announced)) +
                                  "のうち " + Count(static_cast<std::uint64_t>(records)) + "を読みました。");
    std::map<int, std::uint64_t> otherMeshes;
    std::uint64_t badMeshCodes = 0;
    std::uint64_t badClassCodes = 0;
    std::string badClassExample;
    int mesh = facts.firstLevelMesh;
    int minSouth = kMeshCells, maxSouth = -1, minWest = kMeshCells, maxWest = -1;
    std::array<bool, kClassCodes> seen{};
    // Whether the codes given were of one character, of four digits.
    constexpr unsigned kLetters = 1;
    constexpr unsigned kFourDigits = 2;
    unsigned kinds = 0;
    // Records are fixed-width: a deletion flag, then the fields at the
    // offsets shapelib found in the header. A whole mesh has 640,000 of
    // them, so the two fields are taken in place from the table's bytes
    // rather than copied out one record at a time through the file hooks.
    const std::size_t recordLength = static_cast<std::size_t>(dbf->nRecordLength);
    const char* const firstRecord =
        parts.dbf.data() + std::min(parts.dbf.size(), static_cast<std::size_t>(std::max(dbf->nHeaderLength, 0)));
    const std::size_t meshOffset = static_cast<std::size_t>(dbf->panFieldOffset[fields.mesh]);
    const std::size_t meshSize = static_cast<std::size_t>(dbf->panFieldSize[fields.mesh]);
    const std::size_t codeOffset = static_cast<std::size_t>(dbf->panFieldOffset[fields.code]);
    const std::size_t codeSize = static_cast<std::size_t>(dbf->panFieldSize[fields.code]);
    if (meshOffset + meshSize > recordLength || codeOffset + codeSize > recordLength)
        throw Error("属性テーブル（.dbf）が壊れているため、読み込めません。");
    std::uint8_t* const cells = result.cells.data();
    std::uint64_t placed = 0;
    std::uint32_t seenCodes = 0;  // bit n: a record gave code n
    for (int record = 0; record < records; ++record) {
        const char* tuple = firstRecord + static_cast<std::size_t>(record) * recordLength;
        if (tuple[0] == '*')
            continue;
        auto field = [&](std::size_t offset, std::size_t size) { return Trimmed(std::string_view(tuple + offset, size)); };
        const auto cell = meshSize == 10 ? ParseCellCode(std::string_view(tuple + meshOffset, 10))
                                         : ParseCellCode(field(meshOffset, meshSize));
        if (!cell) {
            ++badMeshCodes;
            continue;
        }
        if (mesh == 0 && InJapan(cell->firstLevelMesh))
            mesh = cell->firstLevelMesh;
        if (cell->firstLevelMesh != mesh) {
            ++otherMeshes[cell->firstLevelMesh];
            continue;
        }
        // The class field of the usual width holds its code without blanks.
        const std::string_view codeField(tuple + codeOffset, codeSize);
        const std::string_view code = codeSize == 4 && codeField[0] != ' ' && codeField[3] != ' ' ? codeField : Trimmed(codeField);
        const int value = CellValue(code);
        if (value < 0) {
            if (badClassCodes++ == 0)
                badClassExample = ZipDisplayName(code);
            continue;
        }
        // A lone 0 is the same in both conventions.
        if (value != 0)
            kinds |= code.size() == 1 ? kLetters : kFourDigits;
        seenCodes |= std::uint32_t{1} << value;
        const std::size_t at = static_cast<std::size_t>(kMeshCells - 1 - cell->south) * kMeshCells +
                               static_cast<std::size_t>(cell->west);
        cells[at] = static_cast<std::uint8_t>(value);
        ++placed;
        minSouth = std::min(minSouth, cell->south);
        maxSouth = std::max(maxSouth, cell->south);
        minWest = std::min(minWest, cell->west);
        maxWest = std::max(maxWest, cell->west);
    }
    result.placed = placed;
    // Records beyond the cells they gave are those that gave a cell again.
    std::uint64_t given = 0;
    for (std::uint8_t& value : result.cells) {
        given += value != kNotGiven;
        value = value == kNotGiven ? std::uint8_t{0} : value;
    }
    const std::uint64_t duplicates = placed - given;
    for (std::size_t code = 0; code < seen.size(); ++code)
        seen[code] = (seenCodes >> code & 1) != 0;
    result.firstLevelMesh = mesh;

    auto& warnings = result.warnings;
    // The codes found decide between one character and four digits; the
    // field's width only when there are none.
    const bool fourDigitCodes = kinds != 0 ? kinds == kFourDigits : fields.fourDigits;
    const SurveyChoice choice = ChooseSurvey(facts.year, fourDigitCodes, fields.l03b, seen, warnings);
    result.year = choice.year;
    result.survey = choice.survey;
    result.datum = ChooseDatum(facts, parts.prj, choice, warnings);

    if (result.placed == 0)
        warnings.push_back("属性テーブル（.dbf）に、1 次メッシュ " + std::to_string(mesh) + " の区画がありません。");
    if (badMeshCodes > 0)
        warnings.push_back("メッシュコードが 10 桁の区画の番号でないレコード " + Count(badMeshCodes) +
                           "を飛ばしました。");
    if (!otherMeshes.empty()) {
        std::uint64_t total = 0;
        for (const auto& [other, count] : otherMeshes)
            total += count;
        warnings.push_back("1 次メッシュ " + std::to_string(mesh) + " のものでないメッシュコードのレコード " +
                           Count(total) + "を飛ばしました（例: " + std::to_string(otherMeshes.begin()->first) +
                           "）。");
    }
    if (badClassCodes > 0)
        warnings.push_back("土地利用種別のコードが読めないレコード " + Count(badClassCodes) + "を飛ばしました（例: 「" +
                           badClassExample + "」）。");
    if (duplicates > 0)
        warnings.push_back("同じ区画のレコードが " + Count(duplicates) + "重なっています。後のレコードを使いました。");
    CheckBoundingBox(parts, mesh, minSouth, maxSouth, minWest, maxWest, warnings);
    return result;
}

}  // namespace kasumida
