/*
 * Checks the per-class hectare figures gathered from land-use surveys, and the table and chart
 * made from them. Figures are collected per mesh, turned into a table, written as CSV and parsed
 * back. Each row is then compared with hectares the fixture computes from its own cells, with golf
 * courses folded into その他の用地 when not every survey in the table has them. Other tests feed stored
 * per-cell areas directly, read a third-level sample's dBase table by hand as the reference, and
 * parse the SVG chart as XML to find its labels, totals and fills.
 */
#include "core/regions/class_areas.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/read/zip/zip_archive.h"
#include "tests/core/regions/region_fixture.h"

namespace kasumida {
namespace {

using namespace testing;

// These are the common class codes for その他の用地 and golf courses, the two that Folded merges.
constexpr int kOtherLand = 10;
constexpr int kGolf = 16;

const std::vector<std::string> kColumnsWithoutGolf{"データ",   "調査年",         "1次メッシュ",  "田",
                                                   "その他の農用地", "森林",     "荒地",           "建物用地",
                                                   "幹線交通用地",   "その他の用地", "河川地及び湖沼", "海浜",
                                                   "海水域",         "合計"};
// Class codes in the order of the columns from 田 to 海水域, so entry k is read from column 3 + k.
const std::vector<int> kClassesWithoutGolf{1, 2, 5, 6, 7, 9, 10, 11, 14, 15};

std::vector<std::vector<std::string>> TableOf(const std::vector<MeshAreas>& meshes)
{
    const std::string csv = AreasTableCsv(MakeAreasTable(meshes));
    // The CSV starts with the UTF-8 byte order mark and uses CR LF line ends, so the first line
    // feed must directly follow the first carriage return.
    EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(csv.find('\n'), csv.find("\r\n") + 1) << "CR LF line ends";
    // The three mark bytes are dropped before parsing.
    return ParseCsv(std::string_view(csv).substr(3));
}

// A row's figures against what its cells hold, to the hundredth of a hectare.
void ExpectFigures(const std::vector<std::string>& row, const std::vector<int>& classes,
                   const std::map<int, double>& hectares)
{
    double total = 0;
    for (std::size_t k = 0; k < classes.size(); ++k) {
        // A class the cells do not hold is expected as zero.
        const double expected = hectares.contains(classes[k]) ? hectares.at(classes[k]) : 0.0;
        // The first three columns are data code, year and mesh; the tolerance is half a hundredth
        // plus a little, so a figure rounded to two decimals still matches.
        EXPECT_NEAR(std::atof(row[3 + k].c_str()), expected, 0.0051) << row[0] << " " << row[2] << " class " << classes[k];
        total += expected;
    }
    // The last column is the row total, checked against the sum of the expected figures.
    EXPECT_NEAR(std::atof(row.back().c_str()), total, 0.0051) << row[0] << " " << row[2] << " total";
}

// Golf courses join その他の用地 where a survey of the table has none.
std::map<int, double> Folded(std::map<int, double> hectares)
{
    // For example, {10: 1.5, 16: 0.25} becomes {10: 1.75}.
    if (hectares.contains(kGolf)) {
        hectares[kOtherLand] += hectares[kGolf];
        hectares.erase(kGolf);
    }
    return hectares;
}

std::map<int, double> Sum(std::map<int, double> a, const std::map<int, double>& b)
{
    // Adds b's figures into a class by class, keeping classes only one side has; this gives the
    // expected 計 row of two meshes.
    for (const auto& [code, value] : b)
        a[code] += value;
    return a;
}

TEST(ClassAreas, EachSurveysMeshesAndTheirTotalsToTheHundredthOfAHectare)
{
    TempDir dir;
    WriteRegion(dir);
    const std::filesystem::path sources[] = {dir / "2021", dir / "1976"};
    // The newer folder is given first to show that the order of sources does not decide the order
    // of rows.
    const ClassAreas areas = CollectClassAreas(ListRegionFiles(sources), {}, {});
    EXPECT_EQ(areas.outcome, JobOutcome::Completed);
    // gtest builds the message only on failure, so front() is reached only when problems is not
    // empty.
    EXPECT_TRUE(areas.problems.empty()) << areas.problems.front().reason;

    const auto rows = TableOf(areas.meshes);
    // The rows are a header plus, for each of the two surveys, two mesh rows and a 計 row.
    ASSERT_EQ(rows.size(), 7U);
    EXPECT_EQ(rows[0], kColumnsWithoutGolf);
    for (const auto& row : rows)
        EXPECT_EQ(row.size(), kColumnsWithoutGolf.size());
    // The older survey first, whatever order the folders were given in.
    const std::vector<std::vector<std::string>> keys{{"L03-b-76", "1976", "5339"}, {"L03-b-76", "1976", "5340"},
                                                     {"L03-b-76", "1976", "計"},   {"L03-b-21", "2021", "5339"},
                                                     {"L03-b-21", "2021", "5340"}, {"L03-b-21", "2021", "計"}};
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(std::vector(rows[i + 1].begin(), rows[i + 1].begin() + 3), keys[i]);
    for (const RegionSurvey* survey : {&kRegion1976, &kRegion2021}) {
        // Each survey's block starts at row 1 or 4: mesh 5339, then 5340, then the total.
        const std::size_t first = survey == &kRegion1976 ? 1 : 4;
        // Both surveys are folded, since the 1976 survey in the same table has no golf column.
        const auto west = Folded(ExpectedHectares(*survey, 5339)), east = Folded(ExpectedHectares(*survey, 5340));
        ExpectFigures(rows[first], kClassesWithoutGolf, west);
        ExpectFigures(rows[first + 1], kClassesWithoutGolf, east);
        ExpectFigures(rows[first + 2], kClassesWithoutGolf, Sum(west, east));
    }

    // A table of surveys that all have golf courses gives them a column.
    std::vector<MeshAreas> later = areas.meshes;
    // Only the 2021 survey remains, so the table gains ゴルフ場 just before 合計 and its figures are
    // compared unfolded.
    std::erase_if(later, [](const MeshAreas& m) { return m.year == 1976; });
    const auto laterRows = TableOf(later);
    std::vector<std::string> columns = kColumnsWithoutGolf;
    columns.insert(columns.end() - 1, "ゴルフ場");
    EXPECT_EQ(laterRows[0], columns);
    std::vector<int> classes = kClassesWithoutGolf;
    classes.push_back(kGolf);
    ExpectFigures(laterRows[1], classes, ExpectedHectares(kRegion2021, 5339));
}

TEST(ClassAreas, OnlyTheMeshesAskedFor)
{
    TempDir dir;
    WriteRegion(dir);
    const std::filesystem::path sources[] = {dir.Path()};
    const ClassAreas areas = CollectClassAreas(ListRegionFiles(sources), MeshFilter({5340}), {});
    const auto rows = TableOf(areas.meshes);
    // The rows are a header plus a 5340 row and a 計 row for each survey.
    ASSERT_EQ(rows.size(), 5U);
    for (const std::size_t i : {1U, 3U})
        EXPECT_EQ(rows[i][2], "5340");
    ExpectFigures(rows[1], kClassesWithoutGolf, Folded(ExpectedHectares(kRegion1976, 5340)));
    // Rows 1 and 2 are 1976's mesh row and its total; with only 5340 asked for, both hold the same
    // figures.
    ExpectFigures(rows[2], kClassesWithoutGolf, Folded(ExpectedHectares(kRegion1976, 5340)));
}

// The third-level mesh carries the area of each class per cell: those areas
// are what is summed, not the class of the largest one counted by the cell.
TEST(ClassAreas, StoredAreasAreSummedWhereTheCellsCarryThem)
{
    constexpr int cells = kTertiaryCells;
    constexpr std::size_t count = static_cast<std::size_t>(cells) * cells;
    LandUseDescription description;
    description.cells = cells;
    // Field i of areaFields names the area list read.areas[i]; 道路 and 鉄道 have distinct codes but
    // both land in class 9.
    description.areaFields = {{"田", "田", 1}, {"道路", "道路", 9}, {"鉄道", "鉄道", kRailwayCode},
                              {"解析範囲外", "解析範囲外", 0}};
    MeshRead read;
    read.survey = Survey::Of2009;
    read.cells = cells;
    read.values.assign(count, 5);  // 森林 by the largest area: not what is asked
    read.areas.assign(4, std::vector<std::uint32_t>(count, 0));
    read.areas[0][0] = 600000;        // 60 ha of paddy in one cell
    read.areas[0][count - 1] = 12345;  // and 1.2345 ha in another
    read.areas[1][5] = 250000;
    read.areas[2][5] = 50000;
    // This puts 99 ha under 解析範囲外 (code 0), which the check below expects not to be counted.
    read.areas[3][7] = 990000;
    const auto hectares = CommonClassHectares(read, description, 5339);
    // Stored values are square metres: 600000 + 12345 = 612345, divided by 10000, gives 61.2345
    // ha.
    EXPECT_DOUBLE_EQ(hectares[1], 61.2345);
    EXPECT_DOUBLE_EQ(hectares[9], 30.0) << "道路 and 鉄道 are both 幹線交通用地";
    // Every cell's value is 5, yet class 5 gets nothing, as only the stored areas count.
    EXPECT_EQ(hectares[5], 0.0);
    EXPECT_EQ(hectares[0], 0.0);
}

// The third-level sample through its reader, against its attribute table
// read here byte by byte: each class's stored square metres, summed over the
// 600 cells, are what the table says in hectares.
TEST(ClassAreas, TheThirdLevelSampleGivesTheSumOfItsStoredAreas)
{
    const std::filesystem::path zip =
        std::filesystem::path(KASUMIDA_SAMPLE).parent_path() / "L03-a-16_5133-jgd_GML.zip";
    const std::vector<ZipEntry> entries = ListZipEntries(*OpenFileSource(zip));
    const auto entry = std::find_if(entries.begin(), entries.end(), [](const ZipEntry& e) { return e.name.ends_with(".dbf"); });
    ASSERT_NE(entry, entries.end());
    // The .dbf entry is extracted whole, with its size limited to 2^30 bytes.
    const std::vector<char> dbf = ExtractZipEntry(*OpenFileSource(zip), *entry, std::uint64_t{1} << 30);
    // Reads a little-endian 16-bit value at the given offset.
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(dbf[at]) | static_cast<unsigned char>(dbf[at + 1]) << 8);
    };
    // In the dBase header, the record count is 32 bits at offset 4, the header length is at 8 and
    // the record length is at 10.
    const std::size_t records = u16(4) | u16(6) << 16, header = u16(8), length = u16(10);
    std::vector<std::size_t> widths;
    // Field descriptors are 32 bytes each from offset 32, ended by a 0x0D byte; byte 16 of each is
    // the field's width.
    for (std::size_t at = 32; dbf[at] != 0x0D; at += 32)
        widths.push_back(static_cast<unsigned char>(dbf[at + 16]));
    // メッシュ, then 田 他農用地 森林 荒地 建物用地 道路 鉄道 他用地 河川湖沼 海浜 海水域 ゴルフ場,
    // each in its common class.
    const int common[] = {1, 2, 5, 6, 7, 9, 9, 10, 11, 14, 15, 16};
    ASSERT_EQ(widths.size(), std::size(common) + 1);
    std::map<int, double> expected;
    for (std::size_t n = 0; n < records; ++n) {
        // Each record begins with one deletion-flag byte, then the mesh field, which is skipped.
        std::size_t at = header + n * length + 1 + widths[0];
        for (std::size_t field = 1; field < widths.size(); ++field) {
            // Each field is text holding square metres, turned into hectares and added under its
            // common class, so 道路 and 鉄道 both add to class 9.
            expected[common[field - 1]] += std::atof(std::string(dbf.data() + at, widths[field]).c_str()) / 10000;
            at += widths[field];
        }
    }
    ASSERT_EQ(records, 600U);

    const std::filesystem::path sources[] = {zip};
    // The zip itself is given as the source and should yield one mesh with the L03-a-16 code and
    // year 2016.
    const ClassAreas areas = CollectClassAreas(ListRegionFiles(sources), {}, {});
    EXPECT_TRUE(areas.problems.empty()) << areas.problems.front().reason;
    ASSERT_EQ(areas.meshes.size(), 1U);
    EXPECT_EQ(areas.meshes[0].dataCode, "L03-a-16");
    EXPECT_EQ(areas.meshes[0].year, 2016);
    const auto rows = TableOf(areas.meshes);
    ASSERT_EQ(rows.size(), 3U);
    std::vector<int> classes = kClassesWithoutGolf;
    classes.push_back(kGolf);
    ExpectFigures(rows[1], classes, expected);
    EXPECT_EQ(rows[2][2], "計");
    // With one mesh, the 計 row must equal the mesh row.
    ExpectFigures(rows[2], classes, expected);
}

TEST(ClassAreas, TheChartHasABarPerSurveyInTheLegendsColours)
{
    TempDir dir;
    WriteRegion(dir);
    const std::filesystem::path sources[] = {dir.Path()};
    const AreasTable table = MakeAreasTable(CollectClassAreas(ListRegionFiles(sources), {}, {}).meshes);
    const std::string svg = AreasChartSvg(table);

    // Well-formed XML, as every browser and office program needs it.
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    std::vector<std::string> texts;
    std::map<std::string, int> fills;
    // Every rect's fill is counted and every text element's content is kept for the checks below.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("rect"))
            ++fills[xml.attributes().value(QLatin1String("fill")).toString().toStdString()];
        if (xml.name() == QLatin1String("text"))
            texts.push_back(xml.readElementText().toStdString());
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    const auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    for (const char* label : {"L03-b-76", "1976年", "L03-b-21", "2021年", "田", "海水域"})
        EXPECT_TRUE(has(label)) << label;
    for (const AreasTable::Row& row : table.rows)
        if (row.mesh == 0) {
            char total[64];
            std::snprintf(total, sizeof total, "%.2f", row.total);
            std::string grouped(total);
            // Commas go in every three digits left of the point: 12345.67 becomes 12,345.67 after
            // one insertion, after which at is 2 and the loop stops.
            for (std::size_t at = grouped.find('.'); at > 3; at -= 3)
                grouped.insert(at - 3, ",");
            EXPECT_TRUE(has(grouped + " ha")) << grouped;
        }
    // Paddies in each of the two bars and in the legend, in their colour.
    EXPECT_EQ(fills["#7fff00"], 3);
}

}  // namespace
}  // namespace kasumida
