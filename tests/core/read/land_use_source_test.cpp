/*
 * Checks how land-use sources are recognised and opened. DescribeSource sorts a path into a
 * SourceVerdict and, for land use, gives one LandUseFile whose format, entry and datum are
 * expected to follow from the file's content. RecogniseFormat and FormatOf are checked directly
 * against in-memory files. The fixture writes every sample into a per-test scratch directory and
 * builds archives by running the zip command there, so these tests need that tool. A
 * subdivided-mesh download is tried as its zip, its .shp and its .dbf, and each must describe,
 * name and read the same mesh.
 */
#include "core/read/land_use_source.h"
#include "core/model/land_use_classes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/error.h"
#include "tests/core/read/subdivided_fixture.h"
#include "tests/core/read/zip/zip_test_support.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using namespace kasumida::testing;

class LandUseSourceTest : public ::testing::Test {
protected:
    // Writes the bytes under the scratch directory and returns the full path, so a case can be
    // written and described in one step.
    fs::path Write(const std::string& name, const std::string& bytes)
    {
        WriteBytes(dir / name, bytes);
        return dir / name;
    }
    fs::path Zip(const std::string& name, const std::string& files)
    {
        // The zip command runs inside the scratch directory, so entries are stored under their
        // relative names. `files` is left unquoted so that several names can be passed at once, as
        // the missing-table test does. EXPECT rather than ASSERT lets the test go on and fail
        // later on the missing archive.
        EXPECT_EQ(kasumida::testing::Run("cd '" + dir.string() + "' && zip -q -r '" + name + "' " + files), 0);
        return dir / name;
    }

    TempDir scratch;
    // Initialised from `scratch`, so `scratch` must stay declared first or `dir` would read an
    // unconstructed TempDir.
    fs::path dir = scratch.Path();
};

// A two-line unified text sample: a header line, then one record line padded with 100 '5'
// characters. Both lines end in CRLF.
const std::string kUnified2006 = "H  MLIT      L03-18M    42007 120       2\r\n"
                                 "M   3533900001000000" +
                                 std::string(100, '5') + "\r\n";

TEST_F(LandUseSourceTest, EachKindOfSourceIsToldByItsContent)
{
    // An eight-character mesh code followed by 200 characters, that is 100 two-digit fields, as
    // the LUS record reader takes them at offsets 8 + 2k.
    Write("sample.lus", "53390000" + std::string(200, '0') + "\r");
    Write("L03-18M-13-jgd.dat", kUnified2006);
    // The content is not a valid record, yet the case table still expects LUS, because inside an
    // archive the entry is chosen by its .lus name.
    Write("inner.lus", "not read: a .lus file is taken by its name\r");
    Zip("lus.zip", "inner.lus");
    // The name ends in .zip but the content is plain text, so the expected verdict is NotLandUse
    // rather than ZipDamaged.
    Write("text.zip", "a text file that only carries the name of an archive\n");
    // These four leading bytes followed by filler are expected to give ZipDamaged, unlike text.zip
    // above, so the leading bytes decide whether a file is judged a broken archive.
    Write("garbage.zip", std::string("PK\x03\x04", 4) + std::string(200, 'x'));
    Zip("whole.zip", "L03-18M-13-jgd.dat");
    const std::string cut = ReadBytes(dir / "whole.zip");
    // Half of a valid archive. The loss of its tail must also read as ZipDamaged.
    Write("cut.zip", cut.substr(0, cut.size() / 2));
    Write("other.dat", "neither\r\n");

    struct Case {
        const char* name;
        SourceVerdict verdict;
        std::string_view format;
        const char* entry;
        Datum datum;
    };
    const Case cases[] = {
        {"sample.lus", SourceVerdict::LandUse, "LUS", "", Datum::Tokyo},
        {"L03-18M-13-jgd.dat", SourceVerdict::LandUse, "UNIFIED_TEXT", "", Datum::Jgd2000},
        {"whole.zip", SourceVerdict::LandUse, "UNIFIED_TEXT", "L03-18M-13-jgd.dat", Datum::Jgd2000},
        // A .lus file is drawn whole, whatever meshes its lines name.
        {"lus.zip", SourceVerdict::LandUse, "LUS", "inner.lus", Datum::Tokyo},
        {"text.zip", SourceVerdict::NotLandUse, {}, "", {}},
        {"garbage.zip", SourceVerdict::ZipDamaged, {}, "", {}},
        {"cut.zip", SourceVerdict::ZipDamaged, {}, "", {}},
        {"other.dat", SourceVerdict::NotLandUse, {}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SourceDescription description = DescribeSource(dir / c.name);
        EXPECT_EQ(description.verdict, c.verdict);
        // Only land-use verdicts carry a file description to check.
        if (c.verdict != SourceVerdict::LandUse)
            continue;
        ASSERT_EQ(description.files.size(), 1u);
        EXPECT_EQ(description.files[0].description.format, c.format);
        EXPECT_EQ(description.files[0].entry, c.entry);
        EXPECT_EQ(description.files[0].description.datum, c.datum);
    }
    // Described, a file is opened; the window takes a .lus file by its name alone.
    EXPECT_THROW(DescribeSource(dir / "missing.lus"), FileNotFound);
    EXPECT_TRUE(TakenByName("missing.lus"));
    EXPECT_TRUE(TakenByName("KYUSHU.LUS"));
    // The name test accepts an all-lower or all-upper extension but not a mixed one.
    // RecogniseFormat below still takes "a.LuS" with LUS content by its bytes.
    EXPECT_FALSE(TakenByName("kyushu.Lus"));
    EXPECT_FALSE(TakenByName("L03-18M-13-jgd.dat"));
}

TEST_F(LandUseSourceTest, ADownloadedZipAndItsShapefileDescribeTheSameMesh)
{
    // Named like an extracted download folder. The zip made from it keeps this folder as its top
    // entry.
    const fs::path folder = dir / "L03-b-21_5339-jgd2011_GML";
    fs::create_directories(folder);
    WriteSubdividedShapefile(folder, "L03-b-21_5339", PatternedCells("5339", {"0100", "0902", "1600"}, {"0000", "4512"}),
                             k2021Fields, kJgd2011Prj);
    const fs::path zip = Zip("L03-b-21_5339-jgd2011_GML.zip", "L03-b-21_5339-jgd2011_GML");

    // The same data is reached as an archive, as the chosen .shp and as the chosen .dbf, and all
    // three must agree.
    for (const fs::path& source : {zip, folder / "L03-b-21_5339.shp", folder / "L03-b-21_5339.dbf"}) {
        SCOPED_TRACE(source.string());
        const SourceDescription description = DescribeSource(source);
        ASSERT_EQ(description.verdict, SourceVerdict::LandUse) << description.reason;
        ASSERT_EQ(description.files.size(), 1u);
        const LandUseFile& file = description.files[0];
        EXPECT_EQ(file.description.format, "SUBDIVIDED_MESH");
        EXPECT_EQ(file.description.dataCode, "L03-b-21");
        EXPECT_EQ(file.description.survey, Survey::Of2009);
        EXPECT_EQ(file.description.datum, Datum::Jgd2011);
        // Two third-level meshes of 10 x 10 cells each make the 200 counted for first-level mesh
        // 5339.
        EXPECT_EQ(file.description.meshes, (std::map<int, std::uint64_t>{{5339, 200}}));
        // The proposed name comes from the shapefile inside, not from the zip or folder name, so
        // all three sources give the same name.
        EXPECT_EQ(ProposedMapName(PathText(source.filename()), file, 5339).Whole(), "L03-b-21_5339");

        // Reopens the source through the description's entry and compares it with the reader the
        // description already holds.
        const std::optional<MeshRead> cells = ReadSourceMesh(source, file.entry, 5339, {});
        ASSERT_TRUE(cells);
        EXPECT_EQ(cells->values, file.reader->ReadMesh(5339, {})->values);
        // Third-level mesh 4512 lies 4 x 100 + 1 x 10 cells north, 5 x 100 + 2 x 10 east; its
        // south-west cell carries the pattern's second code, 0902 鉄道.
        EXPECT_EQ(cells->values[static_cast<std::size_t>(799 - 410) * 800 + 520], kRailwayCode);
        // Mesh 5340 is not in the source, so asking for it must throw rather than return an empty
        // read.
        EXPECT_THROW(ReadSourceMesh(source, file.entry, 5340, {}), Error);
    }
}

TEST_F(LandUseSourceTest, AShapefileWithoutItsTableIsRefusedWithTheReason)
{
    WriteSubdividedShapefile(dir, "L03-b-76_5339", PatternedCells("5339", {"1", "E"}, {"0000"}), k1976Fields);
    // The archive is built from the .shp and .shx only, and the .dbf is deleted afterwards. This
    // way both the zip and the loose .shp lack their table.
    Zip("no-table.zip", "L03-b-76_5339.shp L03-b-76_5339.shx");
    fs::remove(dir / "L03-b-76_5339.dbf");

    for (const char* name : {"no-table.zip", "L03-b-76_5339.shp"}) {
        SCOPED_TRACE(name);
        const SourceDescription description = DescribeSource(dir / name);
        EXPECT_EQ(description.verdict, SourceVerdict::Unreadable);
        EXPECT_NE(description.reason.find(".dbf"), std::string::npos) << description.reason;
    }
}

// The formats table tells a file by its first bytes and its name.
TEST(RecogniseFormat, TheFirstBytesAndTheNameTellTheFormat)
{
    // Four leading bytes given explicitly, because they contain zero bytes that a C-string literal
    // would cut short.
    const std::string shpHead("\0\0\x27\x0A", 4);
    const std::string lus = std::string("53390000") + std::string(200, '0');
    struct Case {
        std::string head;
        const char* name;
        const char* format;  // nullptr: none
    };
    const Case cases[] = {
        {kUnified2006, "anything", "UNIFIED_TEXT"},
        // A damaged header of the land-use data codes is claimed, to say what is wrong.
        {"H  MLIT      L03-18M  garbled", "a.dat", "UNIFIED_TEXT"},
        {lus, "a.LuS", "LUS"},
        // Taken by its name alone (FormatOf), not by its content.
        {"anything at all", "a.LUS", nullptr},
        {lus, "a.txt", nullptr},
        // A download's name claims its .shp, whose missing table is then named.
        {shpHead, "L03-b-21_5339.shp", "SUBDIVIDED_MESH"},
        {shpHead, "L03-b-21_5339.shx", nullptr},
        {shpHead, "roads.shp", nullptr},
        {std::string(64, '\x03'), "roads.dbf", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each head is wrapped as an in-memory file under the case's name, so name and content can
        // be varied independently.
        const auto file = OwnFile(std::shared_ptr<ByteSource>(MemorySource(c.head)), c.name, "", {});
        const LandUseFormat* format = RecogniseFormat(*file);
        // A missing format and a missing expectation both map to "none", so one comparison covers
        // both.
        EXPECT_EQ(format ? format->name : std::string_view("none"), c.format ? c.format : "none");
    }
    // Content that RecogniseFormat rejects for "a.LUS" is still given the LUS format by FormatOf,
    // which looks at the name.
    const auto named = OwnFile(std::shared_ptr<ByteSource>(MemorySource("anything at all")), "a.LUS", "", {});
    ASSERT_NE(FormatOf(*named), nullptr);
    EXPECT_EQ(FormatOf(*named)->name, "LUS");
}

}  // namespace
}  // namespace kasumida
