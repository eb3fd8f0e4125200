// The committed sample data file: well-formed records that cover the whole
// first-level mesh and show every kind of land a newcomer expects to see; and
// the samples of later surveys, which compare with it as the same land.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>

#include "core/compare/compare_source.h"
#include "core/model/mesh_geometry.h"
#include "core/read/land_use_source.h"
#include "core/read/zip/zip_archive.h"

#include "core/model/land_use_colors.h"
#include "core/draw/land_use_map.h"
#include "core/read/lus/lus_record.h"
#include "core/draw/raster_surface.h"

namespace kasumida {
namespace {

std::string ReadSample()
{
    std::ifstream file(KASUMIDA_SAMPLE, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(Sample, HoldsOneFixedWidthRecordPerThirdLevelMeshInCodeOrder)
{
    const std::string data = ReadSample();
    constexpr std::size_t kLine = kRecordLength + 2;
    ASSERT_EQ(data.size(), 6400 * kLine);

    std::string previous;
    for (std::size_t i = 0; i < 6400; ++i) {
        const std::string line = data.substr(i * kLine, kLine);
        ASSERT_EQ(line.substr(kRecordLength), "\r\n") << "record " << i;
        ASSERT_EQ(line.find_first_not_of("0123456789"), std::size_t{kRecordLength}) << "record " << i;
        const std::string code = line.substr(0, 8);
        EXPECT_EQ(code.substr(0, 4), data.substr(0, 4)) << "one first-level mesh, record " << i;
        EXPECT_LE(code[4], '7');
        EXPECT_LE(code[5], '7');
        EXPECT_GT(code, previous) << "record " << i;
        previous = code;
    }
}

TEST(Sample, PaintsEveryPixelWithTheLandAMapShouldShow)
{
    LandUseColorTable colors;
    InitLandUseColors(colors);
    RasterSurface map(kMapSize, kMapSize, kBlack);
    std::set<std::string> meshes;
    RenderLandUseMap(KASUMIDA_SAMPLE, map, colors, [&](std::string_view code) {
        meshes.emplace(code);
        return JobControl::Continue;
    });
    EXPECT_EQ(meshes.size(), 6400u);

    std::map<int, int> share;  // code -> pixels
    for (int code = 1; code <= 15; ++code)
        share[code] = 0;
    for (const Rgb pixel : map.Pixels()) {
        ASSERT_NE(pixel, kBlack) << "a cell without a land-use class";
        for (int code = 15; code >= 1; --code)
            if (colors[static_cast<std::size_t>(code)] == pixel) {
                ++share[code];
                break;
            }
    }
    // Codes that share a colour are counted under the highest code.
    const int total = kMapSize * kMapSize;
    EXPECT_GT(share[15], total / 5) << "sea";
    EXPECT_LT(share[15], total * 3 / 5) << "sea";
    EXPECT_GT(share[5], total / 5) << "forest";
    for (const int code : {1, 2, 3, 4, 9, 13, 14})
        EXPECT_GT(share[code], total / 1000) << "code " << code;
    EXPECT_GT(share[8], total / 100) << "towns";
}

// Any two samples of the mesh, the older first, compare as surveys of one land
// decades apart: the towns spread over the paddies around them, a new road, a
// golf course cut out of the forest, paddies high in the valleys left wild.
// Nothing else changes: a sample gridded on the wrong datum would show sea,
// rivers and forest edges moving all along their boundaries.
TEST(Sample, AnyTwoOfTheMeshCompareWithBelievableChange)
{
    const std::filesystem::path folder = std::filesystem::path(KASUMIDA_SAMPLE).parent_path();
    const char* const lus = "sample.lus";
    const char* const text1976 = "L03-51M-sample-tky.dat";
    const char* const zip1976 = "L03-b-76_5133_GML.zip";
    const char* const text2006 = "L03-18M-sample-jgd.dat";
    const char* const zip2021 = "L03-b-21_5133-jgd2011_GML.zip";
    const char* const urban2016 = "L03-b-u-16_5133-jgd_GML.zip";  // the land of 2006 in the urban classes
    enum class Span { None, To2006, To2021, From2006 };
    const struct {
        const char* older;
        const char* newer;
        Span span;
    } pairs[] = {
        {lus, text1976, Span::None},      {lus, zip1976, Span::None},        {lus, text2006, Span::To2006},
        {lus, zip2021, Span::To2021},      {text1976, text2006, Span::To2006}, {text1976, zip2021, Span::To2021},
        {zip1976, text2006, Span::To2006}, {zip1976, zip2021, Span::To2021},   {text2006, zip2021, Span::From2006},
        {lus, urban2016, Span::To2006},    {zip1976, urban2016, Span::To2006}, {text2006, urban2016, Span::None},
        {urban2016, zip2021, Span::From2006},
    };
    constexpr int kPaddy = 1, kForest = 5, kWasteland = 6, kBuilding = 7, kTransport = 9, kOtherLand = 10;
    // What land is turned into, and what stays as it is.
    const std::set<int> developed{kWasteland, kBuilding, kTransport, kOtherLand, kGolfCourseCode};
    const std::set<int> lasting{kTransport, 11, 14, 15, kGolfCourseCode};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair.older) + " → " + pair.newer);
        const CompareSource older = InspectCompareSource(folder / pair.older, 5133);
        const CompareSource newer = InspectCompareSource(folder / pair.newer, 5133);
        const LandUseChange change = CompareSources(older, newer, 5133);
        EXPECT_TRUE(change.warnings.empty());
        double compared = 0, changed = 0;
        for (const int from : change.classes)
            for (const int to : change.classes) {
                const double area = change.Hectares(from, to);
                compared += area;
                if (from == to || area == 0)
                    continue;
                changed += area;
                EXPECT_TRUE(developed.contains(to) && !lasting.contains(from)) << from << " → " << to << ": " << area;
            }
        if (pair.span == Span::None) {
            EXPECT_EQ(changed, 0.0) << "the same land";
            continue;
        }
        EXPECT_LT(changed, compared * 0.05);
        EXPECT_GT(change.Hectares(kPaddy, kBuilding), 200.0) << "the towns spread";
        if (pair.span != Span::From2006) {
            EXPECT_GT(change.Hectares(kForest, kTransport), 100.0) << "the new road";
            EXPECT_GT(change.Hectares(kForest, kOtherLand), 100.0) << "the golf course";
        }
        if (pair.span != Span::To2006) {
            EXPECT_GT(change.Hectares(kPaddy, kWasteland), 100.0) << "paddies left wild";
        }
    }
}

// The urban sample: the towns of the land in 2016 in every class of the
// urban mesh, its field names in Shift_JIS without a .cpg, read with no note.
TEST(Sample, TheUrbanSampleHoldsEveryClassOfTheUrbanMesh)
{
    const std::filesystem::path zip =
        std::filesystem::path(KASUMIDA_SAMPLE).parent_path() / "L03-b-u-16_5133-jgd_GML.zip";
    const std::vector<ZipEntry> entries = ListZipEntries(*OpenFileSource(zip));
    std::set<std::string> names;
    for (const ZipEntry& entry : entries)
        names.insert(entry.name);
    EXPECT_EQ(names, (std::set<std::string>{"L03-b-u-16_5133.dbf", "L03-b-u-16_5133.prj", "L03-b-u-16_5133.shp",
                                            "L03-b-u-16_5133.shx"}));
    const std::vector<char> dbf = ExtractZipEntry(
        *OpenFileSource(zip),
        *std::find_if(entries.begin(), entries.end(), [](const ZipEntry& e) { return e.name.ends_with(".dbf"); }),
        std::uint64_t{1} << 30);
    EXPECT_NE(std::string_view(dbf.data(), 200).find("\x93\x79\x92\x6e\x97\x98\x97\x70\x8e\xed"), std::string_view::npos)
        << "土地利用種 in Shift_JIS";

    const SourceDescription source = DescribeSource(zip);
    ASSERT_EQ(source.verdict, SourceVerdict::LandUse);
    const LandUseDescription& described = source.files.at(0).description;
    EXPECT_EQ(described.format, "URBAN_SUBDIVIDED_MESH");
    EXPECT_EQ(described.dataCode, "L03-b-u-16");
    EXPECT_EQ(described.datum, Datum::Jgd2000);
    EXPECT_TRUE(described.warnings.empty());
    const std::optional<MeshRead> read = source.files[0].reader->ReadMesh(5133, {});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->placed, 60000u) << "six second-level meshes";
    std::map<int, int> cells;
    for (const std::uint8_t value : read->values)
        ++cells[value];
    for (const LandUseClass& c : ClassificationOf(Survey::UrbanOf2009).classes)
        EXPECT_GE(cells[c.code], 30) << c.name;
    EXPECT_EQ(cells[7] + cells[10], 0) << "no class of the subdivided mesh's own";
}

// The third-level sample: the 2016 land of the six second-level meshes of
// the subdivided zips, each 1 km cell's class areas summing to the cell's
// area on the ellipsoid as the core reckons it, and the towns, forest, sea
// and paddies a map of the land shows.
TEST(Sample, TheThirdLevelMeshHoldsTheWholeAreaOfEachCell)
{
    const std::filesystem::path zip =
        std::filesystem::path(KASUMIDA_SAMPLE).parent_path() / "L03-a-16_5133-jgd_GML.zip";
    const SourceDescription description = DescribeSource(zip);
    ASSERT_EQ(description.verdict, SourceVerdict::LandUse) << description.reason;
    const LandUseFile& file = description.files.at(0);
    EXPECT_EQ(file.description.dataCode, "L03-a-16");
    EXPECT_EQ(file.description.datum, Datum::Jgd2000);
    EXPECT_EQ(file.description.meshes, (std::map<int, std::uint64_t>{{5133, 600}}));
    EXPECT_EQ(file.description.warnings, std::vector<std::string>());
    const std::optional<MeshRead> read = file.reader->ReadMesh(5133, {});
    ASSERT_TRUE(read);
    std::map<int, int> cells;  // class value -> cells it is the largest in
    for (int row = 0; row < kTertiaryCells; ++row)
        for (int column = 0; column < kTertiaryCells; ++column) {
            const std::size_t at = static_cast<std::size_t>(row * kTertiaryCells + column);
            double sum = 0;
            for (const std::vector<std::uint32_t>& areas : read->areas)
                sum += areas[at];
            if (sum == 0)
                continue;
            // Twelve areas each rounded to the square metre.
            EXPECT_NEAR(sum, CellHectares(5133, row, kTertiaryCells) * 10000, 6.0) << row << ", " << column;
            ++cells[read->values[at]];
        }
    EXPECT_EQ(std::accumulate(cells.begin(), cells.end(), 0, [](int n, const auto& c) { return n + c.second; }), 600);
    for (const int value : {1, 2, 5, 7, 11, 15, 16})
        EXPECT_GT(cells[value], 0) << "value " << value;
}

}  // namespace
}  // namespace kasumida
