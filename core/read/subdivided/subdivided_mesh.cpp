#include "core/read/subdivided/subdivided_mesh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>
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

// The mesh code and class code fields of a table, by an edition's convention
// or the one the editions share.
struct Fields {
    int mesh = -1;
    int code = -1;
    bool fourDigits = false;                     // the class field is wide enough for four-digit codes
    const SubdividedEdition* edition = nullptr;  // whose own fields they are; nullptr for the shared ones
};

Fields FindFields(DbfTable& table, std::vector<std::string>& warnings)
{
    std::vector<std::pair<const FieldConvention*, const SubdividedEdition*>> conventions;
    for (const SubdividedEdition* edition : SubdividedEditions())
        conventions.emplace_back(&edition->fields, edition);
    conventions.emplace_back(&kSharedFields, nullptr);
    Fields fields;
    for (const auto& [convention, edition] : conventions) {
        const int mesh = table.Find(convention->mesh, convention->meshCp932);
        const int code = table.Find(convention->code, convention->codeCp932);
        if (mesh < 0 || code < 0 || mesh == code)
            continue;
        fields.mesh = mesh;
        fields.code = code;
        fields.fourDigits = table.Fields()[static_cast<std::size_t>(code)].width >= 2;
        fields.edition = edition;
        if (table.FoundUndeclared())
            warnings.push_back(std::string("属性テーブル（.dbf）の項目名が、文字コードの指定（.cpg）の ") +
                               (table.Declared() == TextEncoding::Utf8 ? "UTF-8" : "Shift_JIS") + " ではありません。");
        return fields;
    }
    return fields;
}

// The edition a name gives ("L03-b-21_5339.shp", or the zip's name), and
// what else the name tells; nothing for a name of none.
struct NamedEdition {
    const SubdividedEdition* edition = nullptr;
    NameFacts facts;
};

NamedEdition EditionOfName(const ShapefileParts& parts)
{
    NamedEdition named;
    for (const SubdividedEdition* edition : SubdividedEditions()) {
        named.facts = ReadNameFacts(parts.name, parts.containerName, edition->namePrefix);
        if (named.facts.year != 0) {
            named.edition = edition;
            return named;
        }
    }
    return named;
}

// A table of the shared fields whose name gives no edition: the edition
// whose classes name most of its records.
const SubdividedEdition& EditionOfCodes(const std::array<std::uint64_t, kClassCodes>& byValue)
{
    const SubdividedEdition* chosen = nullptr;
    std::uint64_t mostNamed = 0;
    for (const SubdividedEdition* edition : SubdividedEditions()) {
        const Classification& classes = ClassificationOf(edition->survey);
        std::uint64_t named = 0;
        for (int value = 1; value < kClassCodes; ++value)
            if (classes.names[static_cast<std::size_t>(value)] != UnexpectedCodeName(value))
                named += byValue[static_cast<std::size_t>(value)];
        if (chosen == nullptr || named > mostNamed) {
            chosen = edition;
            mostNamed = named;
        }
    }
    return *chosen;
}

struct SurveyChoice {
    int year = 0;
    Survey survey = Survey::Of2009;
    bool fourDigits = true;
};

// The survey of a table: four-digit codes are 2009 on (the edition's fields
// year, 2021, where its own fields are used); one-character codes by the
// name's year, else guessed from the codes present (seen[value]), with a warning.
SurveyChoice ChooseSurvey(const SubdividedEdition& edition, int nameYear, bool fourDigits, bool ownFields,
                          const std::array<bool, kClassCodes>& seen, std::vector<std::string>& warnings)
{
    if (fourDigits || !edition.letterCodes) {
        if (nameYear != 0 && nameYear < 2009)
            warnings.push_back("ファイル名は " + std::to_string(nameYear) +
                               " 年の調査ですが、土地利用種別のコードは 2009 年以降の 4 桁のものです。"
                               "4 桁のコードの区分で読みました。");
        if (nameYear >= 2009)
            return {nameYear, edition.survey};
        return {ownFields ? edition.fieldsYear : 0, edition.survey};
    }
    switch (nameYear) {
    case 1976:
        return {nameYear, Survey::Of1976, false};
    case 1987:
        return {nameYear, Survey::Of1987, false};
    case 1991:
    case 1997:
    case 2006:
        return {nameYear, Survey::Of1991, false};
    default:
        break;
    }
    // 0 (outside the survey) and G (golf courses) are of 1991 on; building
    // land B and the river lands of 1976 only.
    const bool later = seen[0] || seen[16];
    warnings.push_back(std::string(nameYear == 0 ? "ファイル名から調査年が分かりません。"
                                                 : "ファイル名の調査年に 1 文字のコードの区分がありません。") +
                       (later ? "1991・1997・2006 年の区分で読みました。" : "1976 年の区分で読みました。"));
    return {0, later ? Survey::Of1991 : Survey::Of1976, false};
}

// The datum a survey's downloads come on when neither name nor .prj says.
Datum UsualDatum(const SurveyChoice& survey)
{
    if (!survey.fourDigits)
        return Datum::Tokyo;
    return survey.year == 2021 || survey.year == 0 ? Datum::Jgd2011 : Datum::Jgd2000;
}

// The cell value of every four-digit code of any edition, by its hundreds
// (0..16) and its units (0..9); -1 for a code no edition has. The table is
// of all editions alike, so that the codes of a table can be read before
// they tell its edition.
using FourDigitValues = std::array<std::array<std::int8_t, 10>, 17>;

const FourDigitValues& FourDigitCodes()
{
    static const FourDigitValues values = [] {
        FourDigitValues table;
        for (std::size_t hundreds = 0; hundreds < table.size(); ++hundreds) {
            table[hundreds].fill(-1);
            table[hundreds][0] = static_cast<std::int8_t>(hundreds);
        }
        for (const SubdividedEdition* edition : SubdividedEditions())
            for (const SplitCode& split : edition->splitCodes) {
                assert(split.code % 100 > 0 && split.code % 100 < 10 && split.code / 100 < 17);
                table[static_cast<std::size_t>(split.code / 100)][static_cast<std::size_t>(split.code % 100)] =
                    static_cast<std::int8_t>(split.value);
            }
        return table;
    }();
    return values;
}

[[gnu::always_inline]] inline int FourDigitValue(const FourDigitValues& values, int hundreds, int units)
{
    return hundreds < 17 && units < 10 ? values[static_cast<std::size_t>(hundreds)][static_cast<std::size_t>(units)]
                                       : -1;
}

// The cell value of a class code: one character as in the unified text
// (0-9, A-G as 10-16), four digits (leading zeros perhaps lost in a numeric
// field) by the table of four-digit codes.
[[gnu::always_inline]] inline int CellValue(const FourDigitValues& values, std::string_view code)
{
    if (code.size() == 4) {
        std::uint32_t x = 0;
        std::memcpy(&x, code.data(), sizeof x);
        if ((x & 0xF0F0F0F0u) == 0x30303030u && ((x + 0x06060606u) & 0xF0F0F0F0u) == 0x30303030u)
            return FourDigitValue(values, (code[0] - '0') * 10 + (code[1] - '0'), (code[2] - '0') * 10 + (code[3] - '0'));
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
    return FourDigitValue(values, value / 100, value % 100);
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
    const double west = MeshWest(mesh);
    const double south = MeshSouth(mesh);
    const double expected[4] = {west + minWest / kColumnsPerDegree, south + minSouth / kRowsPerDegree,
                                west + (maxWest + 1) / kColumnsPerDegree, south + (maxSouth + 1) / kRowsPerDegree};
    constexpr double kTolerance = 0.1 / kRowsPerDegree;
    for (int i = 0; i < 4; ++i) {
        const double found = LittleEndianDouble(parts.header, 36 + 8 * static_cast<std::size_t>(i));
        if (!(std::abs(found - expected[i]) <= kTolerance)) {
            warnings.push_back("シェープファイル（.shp）の範囲が、属性テーブルのメッシュコードの範囲と合いません。"
                               "区画はメッシュコードの位置に置きました。");
            return;
        }
    }
}

}  // namespace

bool LooksLikeEditionsTable(std::span<const char> head, const SubdividedEdition& edition)
{
    for (const FieldConvention* convention : {&edition.fields, &kSharedFields}) {
        const std::pair<std::string_view, std::string_view> names[] = {{convention->mesh, convention->meshCp932},
                                                                        {convention->code, convention->codeCp932}};
        if (TableHasFields(head, names))
            return true;
    }
    return false;
}

std::string SubdividedDataCode(const SubdividedEdition& edition, int year)
{
    if (year == 0)
        return std::string(edition.dataCode);
    const int yy = year % 100;
    return std::string(edition.dataCode) + "-" + static_cast<char>('0' + yy / 10) + static_cast<char>('0' + yy % 10);
}

SubdividedMesh ReadSubdividedMesh(const ShapefileParts& parts)
{
    const NamedEdition named = EditionOfName(parts);
    const NameFacts& facts = named.facts;
    DbfTable table(parts.dbf, parts.cpg);
    SubdividedMesh result;
    const Fields fields = FindFields(table, result.warnings);
    if (fields.mesh < 0)
        throw Error("属性テーブル（.dbf）の項目が、" +
                    std::string((named.edition != nullptr ? named.edition : SubdividedEditions().front())->edition) +
                    "のものではありません。\r" +
                    (table.Fields().empty() ? std::string("項目がありません。") : "項目: " + table.FieldList()));
    // Cells no record gives hold kNotGiven until the end, which tells a
    // second record of a cell from the first.
    constexpr std::uint8_t kNotGiven = 0xFF;
    result.cells.assign(static_cast<std::size_t>(kMeshCells) * kMeshCells, kNotGiven);

    const std::size_t records = table.Records();
    NoteTableCutShort(table, result.warnings);
    std::map<int, std::uint64_t> otherMeshes;
    std::uint64_t badMeshCodes = 0;
    std::uint64_t badClassCodes = 0;
    std::string badClassExample;
    int mesh = facts.firstLevelMesh;
    std::array<bool, kClassCodes> seen{};
    // Whether the codes given were of one character, of four digits.
    constexpr unsigned kLetters = 1;
    constexpr unsigned kFourDigits = 2;
    unsigned kinds = 0;
    // The two fields are taken in place from the table's bytes; the class
    // field of the usual width holds its code without blanks.
    const std::size_t meshSize = static_cast<std::size_t>(table.Fields()[static_cast<std::size_t>(fields.mesh)].width);
    const std::size_t codeSize = static_cast<std::size_t>(table.Fields()[static_cast<std::size_t>(fields.code)].width);
    const FourDigitValues& fourDigitValues = FourDigitCodes();
    std::uint8_t* const cells = result.cells.data();
    std::array<std::uint64_t, kClassCodes> byValue{};  // records that gave each value
    // The table's layout in locals: a cell's value is stored through a byte
    // pointer, which may alias anything a member holds, so that members would
    // be loaded again for every record.
    const char* const firstRecord = table.Record(0);
    const std::size_t recordLength = table.RecordLength();
    const std::size_t meshAt = table.Fields()[static_cast<std::size_t>(fields.mesh)].offset;
    const std::size_t codeAt = table.Fields()[static_cast<std::size_t>(fields.code)].offset;
    for (std::size_t record = 0; record < records; ++record) {
        const char* const bytes = firstRecord + record * recordLength;
        if (bytes[0] == '*')  // deleted
            continue;
        const std::string_view meshField(bytes + meshAt, meshSize);
        const auto cell = ParseCellCode(meshSize == 10 ? meshField : Trimmed(meshField));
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
        const std::string_view codeField(bytes + codeAt, codeSize);
        const std::string_view code = codeSize == 4 && codeField[0] != ' ' && codeField[3] != ' ' ? codeField : Trimmed(codeField);
        const int value = CellValue(fourDigitValues, code);
        if (value < 0) {
            if (badClassCodes++ == 0)
                badClassExample = ZipDisplayName(code);
            continue;
        }
        // A lone 0 is the same in both conventions.
        if (value != 0)
            kinds |= code.size() == 1 ? kLetters : kFourDigits;
        ++byValue[static_cast<std::size_t>(value)];
        const std::size_t at = static_cast<std::size_t>(kMeshCells - 1 - cell->south) * kMeshCells +
                               static_cast<std::size_t>(cell->west);
        cells[at] = static_cast<std::uint8_t>(value);
    }
    std::uint64_t placed = 0;
    for (const std::uint64_t count : byValue)
        placed += count;
    result.placed = placed;
    // Records beyond the cells they gave are those that gave a cell again;
    // the cells given span the box the .shp's header must agree with.
    std::uint64_t given = 0;
    int minSouth = kMeshCells, maxSouth = -1, minWest = kMeshCells, maxWest = -1;
    for (int row = 0; row < kMeshCells; ++row) {
        std::uint8_t* const line = cells + static_cast<std::size_t>(row) * kMeshCells;
        int inRow = 0;
        for (int column = 0; column < kMeshCells; ++column)
            inRow += line[column] != kNotGiven;
        if (inRow > 0) {
            given += static_cast<std::uint64_t>(inRow);
            const int south = kMeshCells - 1 - row;
            minSouth = std::min(minSouth, south);
            maxSouth = std::max(maxSouth, south);
            const auto isGiven = [](std::uint8_t value) { return value != kNotGiven; };
            const auto first = std::find_if(line, line + kMeshCells, isGiven);
            const auto last = std::find_if(std::make_reverse_iterator(line + kMeshCells), std::make_reverse_iterator(line),
                                           isGiven);
            minWest = std::min(minWest, static_cast<int>(first - line));
            maxWest = std::max(maxWest, static_cast<int>(last.base() - line) - 1);
        }
        for (int column = 0; column < kMeshCells; ++column)
            line[column] = line[column] == kNotGiven ? std::uint8_t{0} : line[column];
    }
    const std::uint64_t duplicates = placed - given;
    for (std::size_t code = 0; code < seen.size(); ++code)
        seen[code] = byValue[code] != 0;
    result.firstLevelMesh = mesh;

    auto& warnings = result.warnings;
    // The codes found decide between one character and four digits; the
    // field's width only when there are none.
    const bool fourDigitCodes = kinds != 0 ? kinds == kFourDigits : fields.fourDigits;
    const SubdividedEdition& edition = named.edition != nullptr ? *named.edition
                                       : fields.edition != nullptr ? *fields.edition
                                                                   : EditionOfCodes(byValue);
    result.edition = &edition;
    const SurveyChoice choice =
        ChooseSurvey(edition, facts.year, fourDigitCodes, fields.edition == &edition, seen, warnings);
    result.year = choice.year;
    result.survey = choice.survey;
    result.datum = ChooseDatum(facts, parts.prj, UsualDatum(choice), warnings);

    // A value the survey has no class for is drawn, in a colour of its own,
    // but a GIS legend lists the survey's classes alone: say so.
    std::uint64_t unclassed = 0;
    int unclassedExample = 0;
    const Classification& classes = ClassificationOf(result.survey);
    for (int value = kClassCodes - 1; value > 0; --value)
        if (byValue[static_cast<std::size_t>(value)] > 0 &&
            classes.names[static_cast<std::size_t>(value)] == UnexpectedCodeName(value)) {
            unclassed += byValue[static_cast<std::size_t>(value)];
            unclassedExample = value;
        }
    if (unclassed > 0)
        warnings.push_back("この調査の区分にない土地利用種別のコードの区画が " + RecordCount(unclassed) + "あります（例: 値 " +
                           std::to_string(unclassedExample) + "）。「未定義のコード」として描きました。");
    NoteRecordsOffTheMesh(mesh, result.placed, badMeshCodes, "10 桁の区画", otherMeshes, warnings);
    if (badClassCodes > 0)
        warnings.push_back("土地利用種別のコードが読めないレコード " + RecordCount(badClassCodes) + "を飛ばしました（例: 「" +
                           badClassExample + "」）。");
    if (duplicates > 0)
        warnings.push_back("同じ区画のレコードが " + RecordCount(duplicates) + "重なっています。後のレコードを使いました。");
    CheckBoundingBox(parts, mesh, minSouth, maxSouth, minWest, maxWest, warnings);
    return result;
}

}  // namespace kasumida
