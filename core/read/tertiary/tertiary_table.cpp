#include "core/read/tertiary/tertiary_table.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "core/error.h"
#include "core/model/mesh_geometry.h"
#include "core/read/shapefile/dbf_table.h"
#include "core/read/shapefile/mesh_download.h"
#include "core/read/shapefile/shapefile_names.h"
#include "core/read/zip/zip_archive.h"

namespace kasumida {
namespace {

// The mesh code field of 2009 to 2016, and two of its area fields.
constexpr std::string_view kMeshUtf8 = "メッシュ", kMeshCp932 = "\x83\x81\x83\x62\x83\x56\x83\x85";
constexpr std::string_view kPaddyUtf8 = "田", kPaddyCp932 = "\x93\x63";
constexpr std::string_view kForestUtf8 = "森林", kForestCp932 = "\x90\x58\x97\xd1";

// One class-area field: its name as UTF-8 and as CP932 bytes, the class it
// holds, and that class's cell value in the survey's 100 m data.
struct ClassField {
    std::string_view utf8;
    std::string_view cp932;
    std::string_view name;
    int value;
};

// The fields of one survey's table, after the mesh code.
struct Layout {
    std::string_view label;     // the surveys it is of, for messages: "1991・1997"
    std::vector<int> years;     // the surveys it is of
    Survey survey;
    std::string_view mesh;      // the mesh code field, UTF-8 and CP932
    std::string_view meshCp932;
    // The next field of the same numbering, which the table must not have:
    // it tells the 1991 layout from the longer ones that begin alike.
    std::string_view after;
    std::vector<ClassField> fields;
};

constexpr ClassField Numbered(std::string_view field, std::string_view name, int value)
{
    return {field, field, name, value};
}

const std::vector<Layout>& Layouts()
{
    // 1987, 2006 and 2021 share their field names: the name's year tells them apart.
    static const std::vector<Layout> layouts = {
        {"1976", {1976}, Survey::Of1976, "L03a_001", "L03a_001", "L03a_017",
         {Numbered("L03a_002", "田", 1), Numbered("L03a_003", "畑", 2), Numbered("L03a_004", "果樹園", 3),
          Numbered("L03a_005", "その他の樹木畑", 4), Numbered("L03a_006", "森林", 5), Numbered("L03a_007", "荒地", 6),
          Numbered("L03a_008", "建物用地A", 7), Numbered("L03a_009", "建物用地B", 8),
          Numbered("L03a_010", "幹線交通用地", 9), Numbered("L03a_011", "その他の用地", 10),
          Numbered("L03a_012", "湖沼", 11), Numbered("L03a_013", "河川地A", 12), Numbered("L03a_014", "河川地B", 13),
          Numbered("L03a_015", "海浜", 14), Numbered("L03a_016", "海水域", 15)}},
        {"1987", {1987}, Survey::Of1987, "L03a_001", "L03a_001", "L03a_014",
         {Numbered("L03a_002", "田", 1), Numbered("L03a_003", "畑", 2), Numbered("L03a_004", "果樹園", 3),
          Numbered("L03a_005", "その他の樹木畑", 4), Numbered("L03a_006", "森林", 5), Numbered("L03a_007", "荒地", 6),
          Numbered("L03a_008", "建物用地", 7), Numbered("L03a_009", "幹線交通用地", 9),
          Numbered("L03a_010", "その他の用地", 10), Numbered("L03a_011", "内水地", 11), Numbered("L03a_012", "海浜", 14),
          Numbered("L03a_013", "海水域", 15)}},
        {"1991・1997", {1991, 1997}, Survey::Of1991, "L03a_001", "L03a_001", "L03a_013",
         {Numbered("L03a_002", "田", 1), Numbered("L03a_003", "その他の農用地", 2), Numbered("L03a_004", "森林", 5),
          Numbered("L03a_005", "荒地", 6), Numbered("L03a_006", "建物用地", 7), Numbered("L03a_007", "幹線交通用地", 9),
          Numbered("L03a_008", "その他の用地", 10), Numbered("L03a_009", "河川地及び湖沼", 11),
          Numbered("L03a_010", "海浜", 14), Numbered("L03a_011", "海水域", 15), Numbered("L03a_012", "ゴルフ場", 16)}},
        {"2006", {2006}, Survey::Of1991, "L03a_001", "L03a_001", "L03a_014",
         {Numbered("L03a_002", "田", 1), Numbered("L03a_003", "その他の農用地", 2), Numbered("L03a_004", "森林", 5),
          Numbered("L03a_005", "荒地", 6), Numbered("L03a_006", "建物用地", 7), Numbered("L03a_007", "幹線交通用地", 9),
          Numbered("L03a_008", "その他の用地", 10), Numbered("L03a_009", "河川地及び湖沼", 11),
          Numbered("L03a_010", "海浜", 14), Numbered("L03a_011", "海水域", 15), Numbered("L03a_012", "ゴルフ場", 16),
          Numbered("L03a_013", "解析範囲外", 0)}},
        // Shift_JIS names without a .cpg.
        {"2009・2014・2016", {2009, 2014, 2016}, Survey::Of2009, kMeshUtf8, kMeshCp932, {},
         {{kPaddyUtf8, kPaddyCp932, "田", 1},
          {"他農用地", "\x91\xbc\x94\x5f\x97\x70\x92\x6e", "その他の農用地", 2},
          {kForestUtf8, kForestCp932, "森林", 5},
          {"荒地", "\x8d\x72\x92\x6e", "荒地", 6},
          {"建物用地", "\x8c\x9a\x95\xa8\x97\x70\x92\x6e", "建物用地", 7},
          {"道路", "\x93\xb9\x98\x48", "道路", 9},
          {"鉄道", "\x93\x53\x93\xb9", "鉄道", kRailwayCode},
          {"他用地", "\x91\xbc\x97\x70\x92\x6e", "その他の用地", 10},
          {"河川湖沼", "\x89\xcd\x90\xec\x8c\xce\x8f\xc0", "河川地及び湖沼", 11},
          {"海浜", "\x8a\x43\x95\x6c", "海浜", 14},
          {"海水域", "\x8a\x43\x90\x85\x88\xe6", "海水域", 15},
          {"ゴルフ場", "\x83\x53\x83\x8b\x83\x74\x8f\xea", "ゴルフ場", 16}}},
        // Assumed: the 2009 classes in their order, numbered as the older tables.
        {"2021", {2021}, Survey::Of2009, "L03a_001", "L03a_001", "L03a_014",
         {Numbered("L03a_002", "田", 1), Numbered("L03a_003", "その他の農用地", 2), Numbered("L03a_004", "森林", 5),
          Numbered("L03a_005", "荒地", 6), Numbered("L03a_006", "建物用地", 7), Numbered("L03a_007", "道路", 9),
          Numbered("L03a_008", "鉄道", kRailwayCode), Numbered("L03a_009", "その他の用地", 10),
          Numbered("L03a_010", "河川地及び湖沼", 11), Numbered("L03a_011", "海浜", 14),
          Numbered("L03a_012", "海水域", 15), Numbered("L03a_013", "ゴルフ場", 16)}},
    };
    return layouts;
}

// A layout found in a table: the columns of its mesh code and area fields.
struct Found {
    const Layout* layout = nullptr;
    int mesh = -1;
    std::vector<int> columns;  // per area field of the layout
};

std::optional<Found> Match(DbfTable& table, const Layout& layout)
{
    Found found{&layout, table.Find(layout.mesh, layout.meshCp932), {}};
    if (found.mesh < 0 || (!layout.after.empty() && table.Find(layout.after, layout.after) >= 0))
        return std::nullopt;
    for (const ClassField& field : layout.fields) {
        const int column = table.Find(field.utf8, field.cp932);
        if (column < 0 || column == found.mesh)
            return std::nullopt;
        found.columns.push_back(column);
    }
    return found;
}

bool OfYear(const Layout& layout, int year) { return std::ranges::find(layout.years, year) != layout.years.end(); }

// The layout of a table, and its survey's year: the fields decide, and where
// several surveys share them the name's year; a renamed table of the shared
// fields is read as 2021 when its .prj says JGD2011, else as 2006, with a warning.
std::optional<Found> ChooseLayout(DbfTable& table, int nameYear, const std::optional<std::string>& prj, int& year,
                                  std::vector<std::string>& warnings)
{
    std::vector<Found> candidates;
    for (const Layout& layout : Layouts())
        if (std::optional<Found> found = Match(table, layout))
            candidates.push_back(std::move(*found));
    if (candidates.empty())
        return std::nullopt;
    for (const Found& found : candidates)
        if (OfYear(*found.layout, nameYear)) {
            year = nameYear;
            return found;
        }
    if (candidates.size() == 1) {
        const Layout& layout = *candidates.front().layout;
        year = layout.years.size() == 1 ? layout.years.front() : 0;
        if (nameYear != 0)
            warnings.push_back("ファイル名は " + std::to_string(nameYear) + " 年の調査ですが、属性テーブルの項目は " +
                               std::string(layout.label) + " 年の調査のものです。項目に従って読みました。");
        return candidates.front();
    }
    const bool jgd2011 = prj && DatumOfPrj(*prj) == Datum::Jgd2011;
    const auto chosen = std::ranges::find_if(candidates, [&](const Found& found) {
        return OfYear(*found.layout, jgd2011 ? 2021 : 2006);
    });
    const Found& found = chosen != candidates.end() ? *chosen : candidates.front();
    year = 0;
    std::string surveys;
    for (const Found& candidate : candidates)
        surveys += (surveys.empty() ? "" : "・") + std::string(candidate.layout->label);
    warnings.push_back(std::string(nameYear == 0 ? "ファイル名から調査年が分かりません。"
                                                 : "ファイル名の調査年が、属性テーブルの項目の調査のどれでもありません。") +
                       "項目の並びは " + surveys + " 年の調査に共通なので、" + std::string(found.layout->label) +
                       " 年の区分で読みました。");
    return found;
}

// The datum a survey's downloads come on when neither name nor .prj says.
Datum UsualDatum(const Layout& layout)
{
    if (layout.survey != Survey::Of2009)
        return Datum::Tokyo;
    return OfYear(layout, 2021) ? Datum::Jgd2011 : Datum::Jgd2000;
}

// A third-level mesh code: the first-level mesh, then the cell's row from
// the south and column from the west on the 80 x 80 grid.
struct CellCode {
    int firstLevelMesh = 0;
    int south = 0;
    int west = 0;
};

std::optional<CellCode> ParseCellCode(std::string_view code)
{
    if (code.size() != 8 || !std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    auto digit = [&](std::size_t at) { return code[at] - '0'; };
    if (digit(4) > 7 || digit(5) > 7)
        return std::nullopt;
    return CellCode{digit(0) * 1000 + digit(1) * 100 + digit(2) * 10 + digit(3), digit(4) * 10 + digit(6),
                    digit(5) * 10 + digit(7)};
}

// What an area field holds that is no area.
constexpr std::int64_t kNoArea = -1;

// An area as stored, numeric or character, rounded to whole square metres;
// kNoArea for a value that is not a number, is negative or overflows (a
// plain integer rather than an optional, which GCC returns through memory
// written in two parts and read in one, and the read then waits). The usual
// form, blanks, digits, perhaps a point and decimals, is rounded by its
// first decimal as written.
std::int64_t ParseAreaText(std::string_view field)
{
    constexpr std::uint32_t kLargest = std::numeric_limits<std::uint32_t>::max();
    const char* p = field.data();
    const char* const end = p + field.size();
    const auto isDigit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    while (p != end && (*p == ' ' || *p == '\0'))
        ++p;
    const bool plus = p != end && *p == '+';
    const char* const start = p + plus;
    p = start;
    std::uint64_t whole = 0;
    for (; p != end && isDigit(*p) && p - start < 11; ++p)
        whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
    const std::ptrdiff_t wholeDigits = p - start;
    std::ptrdiff_t decimals = 0;
    bool roundUp = false;
    if (p != end && *p == '.') {
        const char* const point = ++p;
        roundUp = p != end && isDigit(*p) && *p >= '5';
        while (p != end && isDigit(*p))
            ++p;
        decimals = p - point;
    }
    while (p != end && (*p == ' ' || *p == '\0'))
        ++p;
    if (p == end && wholeDigits + decimals > 0 && wholeDigits < 11) {
        whole += roundUp;
        if (whole > kLargest)
            return kNoArea;
        return static_cast<std::int64_t>(whole);
    }
    // Exponents and the like.
    const std::string_view text = Trimmed(field).substr(plus ? 1 : 0);
    double value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || last != text.data() + text.size() || !(value >= 0) ||
        std::round(value) > static_cast<double>(kLargest))
        return kNoArea;
    return std::llround(value);
}

// Eight bytes of a field, the first in the lowest byte.
std::uint64_t Load8(const char* at)
{
    std::uint64_t x = 0;
    std::memcpy(&x, at, sizeof x);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

// The same, the usual form of a field of eight bytes or more read with
// eight bytes at a time: a table holds 77,000 areas, and a byte at a time
// the branches on the varying numbers of blanks and digits cost more than
// inflating the table.
[[gnu::always_inline]] inline std::int64_t ParseArea(std::string_view field)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    const char* p = field.data();
    const char* const end = p + field.size();
    if (field.size() < 8)
        return ParseAreaText(field);
    // Blanks, eight at a time: the first byte that is not one.
    while (end - p >= 8) {
        const std::uint64_t other = Load8(p) ^ (kOnes * ' ');
        if (other != 0) {
            p += std::countr_zero(other) / 8;
            break;
        }
        p += 8;
    }
    while (p != end && *p == ' ')
        ++p;
    if (p == end)
        return kNoArea;
    // The digits that follow, up to eight of them (the eight bytes that end
    // the field, those before p shifted out, where fewer than eight are
    // left): what is not a digit has another high nibble than 3, or a low
    // one that 6 carries past 15.
    const char* const from = std::min(p, end - 8);
    const std::uint64_t x = Load8(from) >> (8 * (p - from));
    const std::uint64_t notDigit = ((x & kOnes * 0xF0) ^ kOnes * 0x30) | (((x & kOnes * 0x0F) + kOnes * 0x06) & kOnes * 0xF0);
    const int digits = notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
    if (digits == 0)
        return ParseAreaText(field);
    // Their values at the top, zeros below them as leading zeros, and
    // pairs, fours and eights of digits combined.
    std::uint64_t v = (x & kOnes * 0x0F & ~std::uint64_t{0} >> (64 - 8 * digits)) << (8 * (8 - digits));
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
    v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
    p += digits;
    bool roundUp = false;
    if (p != end && *p == '.') {
        ++p;
        roundUp = p != end && *p >= '5' && *p <= '9';
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
    }
    while (p != end && *p == ' ')
        ++p;
    if (p != end)
        return ParseAreaText(field);
    return static_cast<std::int64_t>(v + roundUp);
}

}  // namespace

bool LooksLikeTertiaryMeshTable(std::span<const char> head)
{
    const std::pair<std::string_view, std::string_view> numbered[] = {{"L03a_001", "L03a_001"},
                                                                        {"L03a_002", "L03a_002"}};
    const std::pair<std::string_view, std::string_view> named[] = {
        {kMeshUtf8, kMeshCp932}, {kPaddyUtf8, kPaddyCp932}, {kForestUtf8, kForestCp932}};
    return TableHasFields(head, numbered) || TableHasFields(head, named);
}

std::string TertiaryDataCode(int year)
{
    if (year == 0)
        return "L03-a";
    const int yy = year % 100;
    return std::string("L03-a-") + static_cast<char>('0' + yy / 10) + static_cast<char>('0' + yy % 10);
}

TertiaryMesh ReadTertiaryMesh(const ShapefileParts& parts)
{
    DbfTable table(parts.dbf, parts.cpg);
    TertiaryMesh result;
    auto& warnings = result.warnings;
    const NameFacts facts = ReadNameFacts(parts.name, parts.containerName, "l03-a-");
    const std::optional<Found> found = ChooseLayout(table, facts.year, parts.prj, result.year, warnings);
    if (!found)
        throw Error("属性テーブル（.dbf）の項目が、土地利用3次メッシュのものではありません。\r" +
                    (table.Fields().empty() ? std::string("項目がありません。") : "項目: " + table.FieldList()));
    if (table.FoundUndeclared())
        warnings.push_back(std::string("属性テーブル（.dbf）の項目名が、文字コードの指定（.cpg）の ") +
                           (table.Declared() == TextEncoding::Utf8 ? "UTF-8" : "Shift_JIS") + " ではありません。");
    const Layout& layout = *found->layout;
    result.survey = layout.survey;
    result.datum = ChooseDatum(facts, parts.prj, UsualDatum(layout), warnings);

    // The fields in the table's order.
    std::vector<std::size_t> order(layout.fields.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::ranges::sort(order, {}, [&](std::size_t i) { return found->columns[i]; });
    std::vector<int> columns;
    for (const std::size_t i : order) {
        const ClassField& field = layout.fields[i];
        result.fields.push_back(
            {table.Fields()[static_cast<std::size_t>(found->columns[i])].shown, std::string(field.name), field.value});
        columns.push_back(found->columns[i]);
    }

    // Where each area field lies in a record.
    struct Slice {
        std::size_t offset;
        std::size_t width;
    };
    std::vector<Slice> slices;
    for (const int column : columns) {
        const DbfTable::Field& field = table.Fields()[static_cast<std::size_t>(column)];
        slices.push_back({field.offset, static_cast<std::size_t>(field.width)});
    }

    constexpr std::size_t kCells = static_cast<std::size_t>(kTertiaryCells) * kTertiaryCells;
    result.areas.assign(columns.size(), std::vector<std::uint32_t>(kCells, 0));
    std::vector<bool> given(kCells, false);
    const std::size_t records = table.Records();
    NoteTableCutShort(table, warnings);
    int mesh = facts.firstLevelMesh;
    std::map<int, std::uint64_t> otherMeshes;
    std::uint64_t badMeshCodes = 0, duplicates = 0, badAreas = 0;
    std::string badAreaExample;
    CellSpan span;
    for (std::size_t record = 0; record < records; ++record) {
        if (table.Deleted(record))
            continue;
        const std::optional<CellCode> cell = ParseCellCode(Trimmed(table.Value(record, found->mesh)));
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
        const std::size_t at = static_cast<std::size_t>(kTertiaryCells - 1 - cell->south) * kTertiaryCells +
                               static_cast<std::size_t>(cell->west);
        duplicates += given[at];
        given[at] = true;
        const char* const bytes = table.Record(record);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string_view stored(bytes + slices[i].offset, slices[i].width);
            const std::int64_t area = ParseArea(stored);
            if (area == kNoArea && badAreas++ == 0)
                badAreaExample = "「" + result.fields[i].name + "」の「" + ZipDisplayName(Trimmed(stored)) + "」";
            result.areas[i][at] = area == kNoArea ? 0 : static_cast<std::uint32_t>(area);
        }
        ++result.placed;
        span.Add(cell->south, cell->west);
    }
    result.firstLevelMesh = mesh;

    // The class of the largest area; a tie goes to the lower value, so that
    // 解析範囲外 (0) wins every tie it is in. A cell of no area has no class.
    // Area and value in one key, the lower value the larger key, so that a
    // maximum chooses without a branch on the data.
    result.values.assign(kCells, 0);
    std::vector<std::uint64_t> best(kCells, 0);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::uint64_t rank = static_cast<std::uint64_t>(0xFF - result.fields[i].value);
        const std::uint32_t* areas = result.areas[i].data();
        for (std::size_t at = 0; at < kCells; ++at)
            best[at] = std::max(best[at], static_cast<std::uint64_t>(areas[at]) << 8 | rank);
    }
    for (std::size_t at = 0; at < kCells; ++at)
        result.values[at] = best[at] >> 8 == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(0xFF - (best[at] & 0xFF));

    NoteRecordsOffTheMesh(mesh, result.placed, badMeshCodes, "8 桁の 3 次メッシュ", otherMeshes, warnings);
    if (duplicates > 0)
        warnings.push_back("同じ区画のレコードが " + RecordCount(duplicates) + "重なっています。後のレコードを使いました。");
    if (badAreas > 0)
        warnings.push_back("面積が読めないか負の値の項目が " + RecordCount(badAreas) + "あります（例: " + badAreaExample +
                           "）。0 m² としました。");
    CheckShapefileBox(parts, mesh, kTertiaryCells, span, warnings);
    return result;
}

}  // namespace kasumida
