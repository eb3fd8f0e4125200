/*
 * Tests the region comparison, which compares the meshes that two folders or files of surveys
 * share and writes one table and one mosaic map for all of them, against each mesh compared alone
 * with CompareSources. The Compare helper runs the region path in the order the tests need: it
 * describes each side, checks the pair, picks the shared meshes (collecting a note for each mesh
 * left out) and then calls CompareRegion. Each test builds the fixture region in a temporary
 * folder with WriteRegion. The tests check the summed hectares and the header rows of the table,
 * and each half of the mosaic against the mesh's own map. They also check that a one-mesh region
 * gives byte-identical files, that a mesh held by only one side is noted and refused, and that a
 * side mixing surveys is refused.
 */
#include "core/regions/region_change.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/compare/compare_source.h"
#include "core/error.h"
#include "tests/core/regions/region_fixture.h"

namespace kasumida {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Finds where WriteRegion put a mesh's zip. The 1976 survey keeps mesh 5340 in the "more"
// subfolder, and every other mesh sits in the survey's own folder. For example, 2021 and mesh 5339
// give dir/2021/L03-b-21_5339-jgd2011_GML.zip.
fs::path ZipOf(const TempDir& dir, const RegionSurvey& survey, int mesh)
{
    const fs::path folder = survey.folder == std::string("1976") && mesh == 5340 ? dir / "1976" / "more" : dir / survey.folder;
    return folder / (survey.ZipStem(mesh) + ".zip");
}

// Each mesh compared on its own, as the single comparison does it.
LandUseChange SingleChange(const TempDir& dir, int mesh)
{
    return CompareSources(InspectCompareSource(ZipOf(dir, kRegion1976, mesh)),
                          InspectCompareSource(ZipOf(dir, kRegion2021, mesh)), mesh);
}

// Runs the region comparison as the application would; an empty filter takes every mesh. When
// notes is given, it receives the texts SharedMeshes produced for the meshes it left out.
RegionChange Compare(const fs::path& older, const fs::path& newer, const MeshFilter& filter, const ChangeFiles& files,
                     std::vector<std::string>* notes = nullptr)
{
    const RegionSide before = DescribeRegionSide(older, filter, {});
    const RegionSide after = DescribeRegionSide(newer, filter, {});
    CheckRegionPair(before, after);
    std::vector<std::string> shared;
    // Only meshes both sides hold are returned; shared gets one note per mesh left out, as the
    // one-sided 5440 test shows.
    const std::vector<int> meshes = SharedMeshes(before, after, filter, shared);
    if (notes != nullptr)
        *notes = shared;
    return CompareRegion(before, after, meshes, files, {});
}

TEST(RegionChange, TheTableSumsEachMeshsOwnComparisonAndTheMosaicHoldsEachMeshsMap)
{
    TempDir dir;
    WriteRegion(dir);
    const ChangeFiles files = ChangeFilesFor(dir / "region");
    const RegionChange region = Compare(dir / "1976", dir / "2021", {}, files);
    EXPECT_EQ(region.outcome, JobOutcome::Completed);
    EXPECT_EQ(region.summary.meshes, (std::vector<int>{5339, 5340}));

    // Keyed by (class before, class after); each pair's hectares are summed over both meshes,
    // which is what the region table must show.
    std::map<std::pair<int, int>, double> expected;
    std::vector<int> classes;
    for (const int mesh : {5339, 5340}) {
        const LandUseChange single = SingleChange(dir, mesh);
        classes = single.classes;
        for (const int from : single.classes)
            for (const int to : single.classes)
                expected[{from, to}] += single.Hectares(from, to);
        // Each mesh's own files go under single-<mesh>, so its map can later be compared with its
        // half of the mosaic.
        WriteChangeFiles(single, ChangeFilesFor(dir / ("single-" + std::to_string(mesh))));
    }
    // The table's first three bytes are dropped before parsing, so that rows[0][0] holds only the
    // first cell's text.
    const auto rows = ParseCsv(std::string_view(ReadBytes(files.table)).substr(3));
    // Needs the header row plus one row per class, so that rows[from + 1] below stays in range.
    ASSERT_GT(rows.size(), classes.size() + 1);
    EXPECT_EQ(rows[0][0], "1 次メッシュ 5339・5340　変化前（1976年）＼変化後（2021年）（ha）");
    for (std::size_t from = 0; from < classes.size(); ++from)
        for (std::size_t to = 0; to < classes.size(); ++to)
            EXPECT_NEAR(std::atof(rows[from + 1][to + 1].c_str()), (expected[{classes[from], classes[to]}]), 0.0051)
                << rows[from + 1][0] << " to " << rows[0][to + 1];
    // The mesh row lists the compared meshes separated by spaces, in ascending order.
    const auto meshRow = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row[0] == "1 次メッシュ"; });
    ASSERT_NE(meshRow, rows.end());
    EXPECT_EQ((*meshRow)[1], "5339 5340");
    const auto olderRow = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row[0] == "変化前"; });
    ASSERT_NE(olderRow, rows.end());
    EXPECT_EQ(std::vector(olderRow->begin(), olderRow->begin() + 4),
              (std::vector<std::string>{"変化前", "1976", "L03-b-76", "1976"}));

    // West and east, each half the mesh's own change map, decoded apart from our encoder.
    const QImage mosaic = DecodeImage(files.map);
    // The mosaic is two meshes wide and one high: 5339 lies to the west at x = 0 and 5340 to the
    // east at x = kMeshCells.
    ASSERT_EQ(mosaic.width(), 2 * kMeshCells);
    ASSERT_EQ(mosaic.height(), kMeshCells);
    for (const int mesh : {5339, 5340}) {
        const QImage own = DecodeImage(dir / ("single-" + std::to_string(mesh) + "-map.bmp"));
        const int left = mesh == 5339 ? 0 : kMeshCells;
        // Both images are converted to RGB32, so only the colours are compared, not how each image
        // stores them.
        EXPECT_EQ(mosaic.copy(left, 0, kMeshCells, kMeshCells).convertToFormat(QImage::Format_RGB32),
                  own.convertToFormat(QImage::Format_RGB32))
            << mesh;
    }
    for (const fs::path& file : files.All())
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
}

// Given two zips of the same single mesh instead of folders, the region path must write the very
// bytes the single comparison writes.
TEST(RegionChange, OfOneMeshTheFilesAreThoseOfTheSingleComparison)
{
    TempDir dir;
    WriteRegion(dir);
    const ChangeFiles region = ChangeFilesFor(dir / "region");
    Compare(ZipOf(dir, kRegion1976, 5339), ZipOf(dir, kRegion2021, 5339), {}, region);
    const ChangeFiles single = ChangeFilesFor(dir / "single");
    WriteChangeFiles(SingleChange(dir, 5339), single);
    // Relies on All() listing the files in the same order for both sets, since both come from
    // ChangeFilesFor.
    const std::vector<fs::path> a = region.All(), b = single.All();
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(ReadBytes(a[i]), ReadBytes(b[i])) << a[i];
}

TEST(RegionChange, AMeshOnlyOneSideCoversIsNamedAndLeftOut)
{
    TempDir dir;
    WriteRegion(dir);
    // Adds mesh 5440 to 2021 only, so the 1976 side lacks it.
    WriteRegionZip(dir / "2021", kRegion2021, 5440);
    std::vector<std::string> notes;
    const RegionChange region = Compare(dir / "1976", dir / "2021", {}, ChangeFilesFor(dir / "region"), &notes);
    EXPECT_EQ(region.summary.meshes, (std::vector<int>{5339, 5340}));
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0], "「1976」には 1 次メッシュ 5440 のデータがないため、比較できません。");
    // 5440 lies north-east of 5339: not in the box of the meshes compared.
    EXPECT_EQ(DecodeImage(dir / "region-map.bmp").size(), QSize(2 * kMeshCells, kMeshCells));

    // Asked for alone, it is a refusal.
    try {
        // Filtering to 5440 alone leaves nothing to compare; the refusal text must equal the note
        // given in the unfiltered run.
        Compare(dir / "1976", dir / "2021", MeshFilter({5440}), ChangeFilesFor(dir / "alone"));
        ADD_FAILURE() << "compared a mesh one side lacks";
    } catch (const Error& failure) {
        EXPECT_STREQ(failure.what(), notes[0].c_str());
    }
    // A refused comparison writes no map.
    EXPECT_FALSE(fs::exists(dir / "alone-map.bmp"));
}

// The temporary folder as a whole holds both the 1976 and 2021 surveys, so describing it as one
// side must throw.
TEST(RegionChange, ASideOfSeveralSurveysIsRefused)
{
    TempDir dir;
    WriteRegion(dir);
    try {
        DescribeRegionSide(dir.Path(), {}, {});
        ADD_FAILURE() << "a side of two surveys was taken";
    } catch (const Error& failure) {
        EXPECT_NE(std::string(failure.what()).find("2 つ以上の調査"), std::string::npos) << failure.what();
    }
}

}  // namespace
}  // namespace kasumida
