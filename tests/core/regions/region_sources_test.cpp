/*
 * Tests how land-use sources are found and read. ListRegionFiles walks the given folders and files
 * and gathers the land-use files with a list of problems. ScanRegionFiles then opens each file and
 * calls back with it, and adds the problems from reading to a list passed in. CollectClassAreas
 * builds per-survey, per-mesh areas and refuses a mesh that two files of one survey hold. The
 * tests check which files are visited and in what order, that hidden entries, notes and damaged
 * downloads are handled, and the text of the problems reported.
 */
#include "core/regions/region_sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/regions/class_areas.h"
#include "tests/core/regions/region_fixture.h"

namespace kasumida {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// What a scan saw: the display name of each visited file, in visiting order, and every problem
// from both listing and reading.
struct Scanned {
    std::vector<std::string> shown;  // the land-use files visited, as named
    std::vector<SourceProblem> problems;
};

// Listing problems come first, then ScanRegionFiles appends its own to the same vector. The
// callback always returns Continue, so every listed file is visited, and it checks that each one
// arrives with an open reader.
Scanned Scan(std::vector<fs::path> sources)
{
    const RegionFiles files = ListRegionFiles(sources);
    Scanned scanned{{}, files.problems};
    ScanRegionFiles(
        files, {},
        [&](RegionFile& file) {
            EXPECT_TRUE(file.file.reader) << file.shown;
            scanned.shown.push_back(file.shown);
            return JobControl::Continue;
        },
        {}, scanned.problems);
    return scanned;
}

std::string Text(const fs::path& path) { return PathText(path); }

// A folder as a user keeps downloads: the data in subfolders, a note, the
// files a desktop hides, a shapefile unpacked beside its own .dbf, and one
// download cut short.
TEST(RegionSources, AFoldersLandUseFilesAreEachReadOnceAndADamagedOneIsNamed)
{
    TempDir dir;
    WriteRegion(dir);
    WriteBytes(dir / "2021" / "readme.txt", "downloaded from the portal\n");
    WriteBytes(dir / "2021" / ".directory", "[Desktop Entry]\n");
    std::filesystem::create_directories(dir / "2021" / ".cache");
    // A whole 5441 zip is written only to get its bytes; the scratch folder is then removed, so
    // only the half-length copies below exist.
    const fs::path whole = WriteRegionZip(dir / "scratch", kRegion2021, 5441);
    const std::string bytes = ReadBytes(whole);
    fs::remove_all(dir / "scratch");
    // A truncated copy inside the hidden .cache folder is expected not to be visited or reported:
    // only the copy under cut appears among the problems.
    WriteBytes(dir / "2021" / ".cache" / "L03-b-21_5441-jgd2011_GML.zip", bytes.substr(0, bytes.size() / 2));
    const fs::path cut = dir / "2021" / "cut" / "L03-b-21_5441-jgd2011_GML.zip";
    fs::create_directories(cut.parent_path());
    WriteBytes(cut, bytes.substr(0, bytes.size() / 2));
    fs::create_directories(dir / "2021" / "unpacked");
    // An unpacked 5440 shapefile beside its .dbf is expected to be visited once, under the .dbf's
    // name.
    WriteSubdividedShapefile(dir / "2021" / "unpacked", "L03-b-21_5440", RegionCells(kRegion2021, 5440),
                             k2021Fields, kJgd2011Prj);

    const Scanned scanned = Scan({dir / "1976", dir / "2021"});
    EXPECT_EQ(scanned.shown, (std::vector<std::string>{
                                 Text(dir / "1976" / "L03-b-76_5339_GML.zip"),
                                 Text(dir / "1976" / "more" / "L03-b-76_5340_GML.zip"),
                                 Text(dir / "2021" / "L03-b-21_5339-jgd2011_GML.zip"),
                                 Text(dir / "2021" / "L03-b-21_5340-jgd2011_GML.zip"),
                                 // The table sorts first, and stands for the shapefile.
                                 Text(dir / "2021" / "unpacked" / "L03-b-21_5440.dbf"),
                             }));
    // Only the truncated zip under cut is a problem; the readme, the .directory file and the
    // hidden .cache are passed over silently.
    ASSERT_EQ(scanned.problems.size(), 1U);
    EXPECT_EQ(scanned.problems[0].source, Text(cut));
    EXPECT_FALSE(scanned.problems[0].reason.empty());
}

TEST(RegionSources, ANamedFileThatIsNoLandUseDataOrIsNotThereIsNamed)
{
    TempDir dir;
    WriteBytes(dir / "notes.txt", "hello\n");
    const fs::path zip = WriteRegionZip(dir.Path(), kRegion1976, 5339);
    // The zip is given twice, and two sources are not land-use data: a text note and a path that
    // does not exist.
    const Scanned scanned = Scan({dir / "notes.txt", dir / "gone", zip, zip});
    EXPECT_EQ(scanned.shown, std::vector<std::string>{Text(zip)}) << "a file given twice is read once";
    ASSERT_EQ(scanned.problems.size(), 2U);
    // The problems come in the order "gone" then "notes.txt", not in the order the sources were
    // given.
    EXPECT_EQ(scanned.problems[0].source, Text(dir / "gone"));
    EXPECT_EQ(scanned.problems[1].source, Text(dir / "notes.txt"));
    EXPECT_NE(scanned.problems[1].reason.find("土地利用データ"), std::string::npos) << scanned.problems[1].reason;
}

// The same survey's mesh in two files: which to believe is not known, so
// both are named and the mesh is left out; the other survey's is kept.
TEST(RegionSources, AMeshTwoFilesHoldOfOneSurveyIsRefusedNamingBoth)
{
    TempDir dir;
    WriteRegion(dir);
    // A second file of 2021 mesh 5339 in a subfolder makes that mesh ambiguous for its survey.
    const fs::path copy = WriteRegionZip(dir / "2021" / "copy", kRegion2021, 5339);
    const fs::path sources[] = {dir.Path()};
    const ClassAreas areas = CollectClassAreas(ListRegionFiles(sources), {}, {});
    ASSERT_EQ(areas.problems.size(), 1U);
    const std::string& reason = areas.problems[0].reason;
    // The refusal names the mesh, the survey's data code and both files' paths.
    EXPECT_NE(reason.find("5339"), std::string::npos) << reason;
    EXPECT_NE(reason.find("L03-b-21"), std::string::npos) << reason;
    EXPECT_NE(reason.find(Text(copy)), std::string::npos) << reason;
    EXPECT_NE(reason.find(Text(dir / "2021" / "L03-b-21_5339-jgd2011_GML.zip")), std::string::npos) << reason;

    std::vector<std::pair<std::string, int>> kept;
    for (const MeshAreas& mesh : areas.meshes)
        kept.emplace_back(mesh.dataCode, mesh.mesh);
    std::sort(kept.begin(), kept.end());
    // Only 2021's 5339 is dropped; 2021's 5340 and both 1976 meshes are kept.
    EXPECT_EQ(kept, (std::vector<std::pair<std::string, int>>{{"L03-b-21", 5340}, {"L03-b-76", 5339}, {"L03-b-76", 5340}}));
}

}  // namespace
}  // namespace kasumida
