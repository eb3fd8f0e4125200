// The window with unified land-use text and zip archives of it, on the
// scripted platform: choosing the file and the first-level mesh, what is
// refused, the map checked cell by cell, and the legend of the survey.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/draw/legend.h"
#include "tests/core/read/subdivided_fixture.h"
#include "tests/core/read/zip/zip_test_support.h"
#include "tests/ui/form_support.h"
#include "tests/ui/unified_fixture.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

// The refusal text for a file that is not taken at all, after the path and a line break.
const QString kUnsupported = QStringLiteral("このファイル形式はサポートしていません。\rファイルを指定しなおしてください。");

// The chooser's list for ThreeMeshes: most records first.
const std::vector<MeshChoice> kThreeMeshChoices{
    {5339, "北緯 35°20′–36°00′ 東経 139°–140°", 4},
    {5239, "北緯 34°40′–35°20′ 東経 139°–140°", 2},
    {5340, "北緯 35°20′–36°00′ 東経 140°–141°", 1},
};

// The completion box expected after a conversion from source to destination.
MessageBoxRequest Completed(const QString& source, const QString& destination)
{
    return PlainBox("変換完了", "変換作業が完了しました。\r\r変換元ファイル　" + source + "\r変換先ファイル　" + destination);
}

class UnifiedWindowTest : public WindowTest {
protected:
    // Writes the three-mesh file of a survey and returns its path.
    QString WriteThreeMeshes(const char* name, UnifiedLayout layout)
    {
        // Writes three meshes of the codes that fit the layout and returns the path in the form
        // the window reports.
        WriteBytes(dir / name, UnifiedText(layout, ThreeMeshes(Codes(layout))));
        return PathOf(name);
    }

    static const std::vector<int>& Codes(UnifiedLayout layout)
    {
        // The 1976 layout uses the early codes; every other layout uses the later ones.
        return layout == UnifiedLayout::Survey1976 ? kEarlyCodes : kLaterCodes;
    }

    // Converts the chosen source to destination and checks the completion box.
    void Convert(const QString& destination)
    {
        // Needs a source already chosen. It reads InputFileName before converting, because the
        // conversion clears the names.
        platform.Reply(destination);
        form.SelectOutputFile();
        const QString source = form.InputFileName;
        platform.calls.clear();
        form.ConvertToBitmap();
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Completed(source, destination)}));
        platform.calls.clear();
    }
};

TEST_F(UnifiedWindowTest, TheChosenMeshIsDrawnInItsSurveysColours)
{
    struct Case {
        const char* file;
        UnifiedLayout layout;
        Survey survey;
        int mesh;
    };
    // The 2006 layout is drawn in the classes of Survey::Of1991 and the 1976 layout in those of
    // Survey::Of1976.
    for (const Case& c : {Case{"L03-18M-13-jgd.dat", UnifiedLayout::Survey2006, Survey::Of1991, 5339},
                          Case{"L03-51M-13-tky.dat", UnifiedLayout::Survey1976, Survey::Of1976, 5340}}) {
        SCOPED_TRACE(c.file);
        const QString source = WriteThreeMeshes(c.file, c.layout);
        platform.Reply(source);
        platform.Choose(c.mesh);
        form.SelectInputFile();
        // After the open dialog the mesh chooser lists the file's first-level meshes with their
        // record counts.
        EXPECT_EQ(platform.calls,
                  (std::vector<PlatformCall>{OpenSource({}),
                                             MeshChooserCall{source, kThreeMeshChoices}}));
        // The state holds the file; the chosen mesh is kept apart from it.
        EXPECT_EQ(StateOf(form), (WindowState{source, {}, true, false}));

        // The destination proposal carries the mesh code.
        const QString destination =
            PathOf(fs::path(c.file).stem().string() + "-" + std::to_string(c.mesh) + ".bmp");
        platform.calls.clear();
        platform.Reply(ScriptedPlatform::Cancel{});
        form.SelectOutputFile();
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveBitmap(destination)}));
        platform.calls.clear();

        std::vector<QString> statusTexts;
        platform.atEventPoint = [&] { statusTexts.push_back(form.LabelStatus->text()); };
        Convert(destination);
        platform.atEventPoint = nullptr;
        ASSERT_FALSE(statusTexts.empty());
        // The first status text names the chosen mesh and the last names the destination being
        // saved.
        EXPECT_TRUE(statusTexts.front().startsWith("変換中... : " + QString::number(c.mesh))) << statusTexts.front().toStdString();
        EXPECT_EQ(statusTexts.back(), "ファイル保存中... :" + destination);
        ExpectMap(fs::path(destination.toStdU16String()),
                  ExpectedMap(ThreeMeshes(Codes(c.layout)), c.mesh, ClassificationOf(c.survey)));
        // The names are cleared after the conversion, but the survey of the legend stays.
        EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));
        EXPECT_EQ(form.LegendSurvey, c.survey);
    }
}

// A destination we proposed names the mesh and the file it was proposed
// for: a new choice of either proposes again, and the label follows. A name
// the user typed stays, and so does a .lus file's destination when another
// .lus file is chosen.
TEST_F(UnifiedWindowTest, AProposedDestinationFollowsTheChoiceATypedOneStays)
{
    const QString early = WriteThreeMeshes("L03-51M-13-tky.dat", UnifiedLayout::Survey1976);
    const QString later = WriteThreeMeshes("L03-18M-13-jgd.dat", UnifiedLayout::Survey2006);
    // Queues the file and, if a mesh is given, the chooser's answer, then chooses the source with
    // a fresh call list.
    const auto choose = [&](const QString& source, std::optional<int> mesh) {
        platform.calls.clear();
        platform.Reply(source);
        if (mesh)
            platform.Choose(*mesh);
        form.SelectInputFile();
    };
    // The open dialog is always the first call of a choice.
    const auto opened = [&]() { return std::get<DialogCall>(platform.calls.front()); };

    choose(early, 5339);
    // The second argument of the dialog call is 1 at the first choice and after a .lus file, and 2
    // after a .dat or a zip.
    EXPECT_EQ(opened(), OpenSource({}, 1));
    // The name typed is exactly the proposal, so it still counts as proposed and will follow a new
    // mesh.
    platform.Reply(PathOf("L03-51M-13-tky-5339.bmp"));
    form.SelectOutputFile();

    // Another mesh of the same file.
    choose(early, 5239);
    EXPECT_EQ(opened(), OpenSource(early, 2)) << "the downloads' type shown for a download";
    EXPECT_EQ(StateOf(form), (WindowState{early, PathOf("L03-51M-13-tky-5239.bmp"), true, false}));
    // The label shows the mesh code at its end, before the closing bracket.
    EXPECT_TRUE(form.LabelInputFile->text().endsWith("5239）"));
    EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
    platform.calls.clear();
    form.ConvertToBitmap();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Completed(early, PathOf("L03-51M-13-tky-5239.bmp"))}));
    ExpectMap(dir / "L03-51M-13-tky-5239.bmp", ExpectedMap(ThreeMeshes(kEarlyCodes), 5239, ClassificationOf(Survey::Of1976)));

    // Another file, then a .lus file: no name of a mesh outlives its choice.
    choose(early, 5339);
    platform.Reply(PathOf("L03-51M-13-tky-5339.bmp"));
    form.SelectOutputFile();
    // Another file with another mesh proposes from the new file's stem and mesh.
    choose(later, 5340);
    EXPECT_EQ(StateOf(form), (WindowState{later, PathOf("L03-18M-13-jgd-5340.bmp"), true, false}));
    choose(PathOf("a.lus"), std::nullopt);
    EXPECT_EQ(opened(), OpenSource(later, 2));
    // From a proposed mesh name back to a .lus file, the proposal is the .lus stem with .bmp.
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("a.lus"), PathOf("a.bmp"), true, false}));

    // Between .lus files the destination stays, as it always has.
    choose(PathOf("b.lus"), std::nullopt);
    EXPECT_EQ(opened(), OpenSource(PathOf("a.lus"), 1));
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("b.lus"), PathOf("a.bmp"), true, false}));

    // A typed name stays, whatever is chosen.
    platform.Reply(PathOf("mine.bmp"));
    form.SelectOutputFile();
    choose(later, 5339);
    choose(later, 5239);
    choose(PathOf("c.lus"), std::nullopt);
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("c.lus"), PathOf("mine.bmp"), true, false}));

    // A proposal that names an existing file is not taken without the
    // question: the destination is chosen again.
    choose(later, 5339);
    platform.Reply(PathOf("L03-18M-13-jgd-5339.bmp"));
    form.SelectOutputFile();
    // The proposal for mesh 5239 now names an existing file.
    WriteBytes(dir / "L03-18M-13-jgd-5239.bmp", "an earlier map");
    choose(later, 5239);
    // Instead of taking it without the overwrite question, the destination is cleared and
    // conversion is disabled until a destination is chosen again.
    EXPECT_EQ(StateOf(form), (WindowState{later, {}, true, false}));
    EXPECT_EQ(EnabledCommands(form), kNothingToConvert);
    platform.calls.clear();
    platform.Reply(PathOf("L03-18M-13-jgd-5239.bmp"));
    // No reopens the dialog on the same name and the cancel ends it, leaving the earlier map
    // untouched.
    platform.Answer(MsgAnswer::No);
    platform.Reply(ScriptedPlatform::Cancel{});
    form.SelectOutputFile();
    EXPECT_EQ(platform.calls,
              (std::vector<PlatformCall>{SaveBitmap(PathOf("L03-18M-13-jgd-5239.bmp")),
                                         OverwriteQuestion("変換先ファイル", PathOf("L03-18M-13-jgd-5239.bmp")),
                                         SaveBitmap(PathOf("L03-18M-13-jgd-5239.bmp"))}));
    EXPECT_EQ(ReadBytes(dir / "L03-18M-13-jgd-5239.bmp"), "an earlier map");
}

// A name longer than the file system takes would only fail once the map has
// been drawn: the proposal is cut short in the file's name, by whole
// characters, keeping the mesh code and the extension.
TEST_F(UnifiedWindowTest, AProposalTooLongForTheFileSystemIsShortened)
{
    // Example: 250 x characters are cut to 246, and with "-5339.bmp" that is 255 bytes. Each 霞 is
    // three bytes in UTF-8: 83 make 249 bytes, and 82 make 246, so the cut falls on a whole
    // character.
    const struct {
        std::string base;  // 250 bytes or a little less
        std::string kept;  // the start the proposal keeps: 255 bytes with "-5339.bmp"
    } cases[] = {
        {std::string(250, 'x'), std::string(246, 'x')},
        {[] { std::string name; for (int i = 0; i < 83; ++i) name += "霞"; return name; }(),
         [] { std::string name; for (int i = 0; i < 82; ++i) name += "霞"; return name; }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.size());
        WriteBytes(dir / (c.base + ".dat"), UnifiedText(UnifiedLayout::Survey2006, ThreeMeshes(kLaterCodes)));
        platform.calls.clear();
        platform.Reply(PathOf(c.base + ".dat"));
        platform.Choose(5339);
        form.SelectInputFile();
        const QString proposal = PathOf(c.kept + "-5339.bmp");
        platform.calls.clear();
        platform.Reply(proposal);
        form.SelectOutputFile();
        // The proposal offered is the shortened name, and no question is asked because it does not
        // exist.
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveBitmap(proposal)}));
        platform.calls.clear();
        form.ConvertToBitmap();
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Completed(PathOf(c.base + ".dat"), proposal)}));
        // The shortened name can really be created, so the conversion does not fail at the end.
        EXPECT_TRUE(fs::is_regular_file(dir / (c.kept + "-5339.bmp")));
    }
}

TEST_F(UnifiedWindowTest, AZipIsOpenedAsTheLandUseFileInside)
{
    // The .dat is zipped with a metadata file and then removed, so the data can come only from the
    // archive.
    const QString dat = WriteThreeMeshes("L03-18M-13-jgd.dat", UnifiedLayout::Survey2006);
    WriteBytes(dir / "KS-META-L03-18M-13.xml", "<metadata/>\n");
    Zip(dir / "L03-18M-13.zip", {dir / "KS-META-L03-18M-13.xml", dir / "L03-18M-13-jgd.dat"});
    fs::remove(dir / "L03-18M-13-jgd.dat");

    const QString zip = PathOf("L03-18M-13.zip");
    platform.Reply(zip);
    platform.Choose(5239);
    form.SelectInputFile();
    // The mesh chooser names the file inside the archive, not the archive.
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource({}), MeshChooserCall{"L03-18M-13-jgd.dat", kThreeMeshChoices}}));
    EXPECT_EQ(StateOf(form), (WindowState{zip, {}, true, false}));
    platform.calls.clear();

    // Named after the file inside, in the archive's folder.
    platform.Reply(ScriptedPlatform::Cancel{});
    form.SelectOutputFile();
    // The proposal is built from the inner file's stem and the mesh, in the archive's folder.
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveBitmap(PathOf("L03-18M-13-jgd-5239.bmp"))}));
    platform.calls.clear();

    Convert(PathOf("map.bmp"));
    ExpectMap(dir / "map.bmp", ExpectedMap(ThreeMeshes(kLaterCodes), 5239, ClassificationOf(Survey::Of1991)));
    (void)dat;
}

TEST_F(UnifiedWindowTest, OfSeveralLandUseFilesInAZipOneIsChosen)
{
    WriteBytes(dir / "L03-51M-13-tky.dat", UnifiedText(UnifiedLayout::Survey1976, ThreeMeshes(kEarlyCodes)));
    // The second file holds one record, so its mesh is 5340.
    WriteBytes(dir / "L03-18M-13-jgd.dat", UnifiedText(UnifiedLayout::Survey2006, {Patterned("53400101", 7, kLaterCodes)}));
    WriteBytes(dir / "readme.txt", "not land-use data\n");
    Zip(dir / "both.zip", {dir / "L03-51M-13-tky.dat", dir / "readme.txt", dir / "L03-18M-13-jgd.dat"});
    const QString zip = PathOf("both.zip");
    // Only the two .dat files are offered, in archive order; readme.txt is left out.
    const EntryChooserCall asked{zip, {"L03-51M-13-tky.dat", "L03-18M-13-jgd.dat"}};

    // Escape leaves the source as it was.
    ChooseFiles(PathOf("a.lus"), PathOf("out.bmp"));
    platform.Reply(zip);
    // No answer stands for Escape in the chooser.
    platform.Choose(std::nullopt);
    form.SelectInputFile();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource(PathOf("a.lus")), asked}));
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("a.lus"), PathOf("out.bmp"), false, false}));
    platform.calls.clear();

    // The second file holds one first-level mesh: no mesh chooser.
    platform.Reply(zip);
    // Index 1 picks the second entry, the L03-18M-13-jgd.dat file.
    platform.Choose(1);
    form.SelectInputFile();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource(PathOf("a.lus")), asked}));
    // With a single first-level mesh no chooser is shown, and the mesh is taken from the record's
    // first four digits.
    EXPECT_EQ(form.InputMesh, 5340);
    EXPECT_EQ(form.InputEntry, "L03-18M-13-jgd.dat");
    // Removing the loose copy makes the conversion read from the zip.
    fs::remove(dir / "L03-18M-13-jgd.dat");
    platform.calls.clear();
    Convert(PathOf("golf.bmp"));
    ExpectMap(dir / "golf.bmp",
              ExpectedMap({Patterned("53400101", 7, kLaterCodes)}, 5340, ClassificationOf(Survey::Of1991)));
}

TEST_F(UnifiedWindowTest, EscapeInTheMeshChooserLeavesTheSourceAsItWas)
{
    const QString source = WriteThreeMeshes("L03-18M-13-jgd.dat", UnifiedLayout::Survey2006);
    ChooseFiles(PathOf("a.lus"), PathOf("out.bmp"));
    platform.Reply(source);
    platform.Choose(std::nullopt);
    form.SelectInputFile();
    EXPECT_EQ(platform.calls,
              (std::vector<PlatformCall>{OpenSource(PathOf("a.lus")), MeshChooserCall{source, kThreeMeshChoices}}));
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("a.lus"), PathOf("out.bmp"), false, false}));
    // 0 is the mesh value when no mesh is chosen.
    EXPECT_EQ(form.InputMesh, 0);
    EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
}

TEST_F(UnifiedWindowTest, SourcesThatCannotBeTakenAreWarnedAboutAndChosenAgain)
{
    WriteBytes(dir / "notes.dat", "H  this is not land-use data\r\n");
    WriteBytes(dir / "L03-99M-13.dat",
               [] {
                   std::string text = UnifiedText(UnifiedLayout::Survey2006, ThreeMeshes(kLaterCodes));
                   // Overwrites seven characters at offset 13 with L03-99M, a data code whose
                   // classes are unknown, as the refusal below states.
                   return text.replace(13, 7, "L03-99M");
               }());
    WriteBytes(dir / "header-only.dat", UnifiedText(UnifiedLayout::Survey2006, {}));
    WriteBytes(dir / "text.zip", "a text file named as an archive\n");
    WriteSubdividedShapefile(dir.Path(), "L03-b-76_5339", PatternedCells("5339", {"1", "E"}, {"0000"}), k1976Fields);
    Zip(dir / "no-table.zip", {dir / "L03-b-76_5339.shp", dir / "L03-b-76_5339.shx"});
    WriteBytes(dir / "readme.txt", "no land-use data here\n");
    Zip(dir / "other.zip", {dir / "readme.txt", dir / "notes.dat"});
    WriteBytes(dir / "L03-18M-13-jgd.dat", UnifiedText(UnifiedLayout::Survey2006, ThreeMeshes(kLaterCodes)));
    Zip(dir / "good.zip", {dir / "L03-18M-13-jgd.dat"});
    const std::string good = ReadBytes(dir / "good.zip");
    // Half the archive gives a zip that cannot be listed.
    WriteBytes(dir / "cut.zip", good.substr(0, good.size() / 2));
    // The same archive with its compressed data spoiled: it lists, but its file does not unpack.
    std::string spoiled = good;
    // Flipping the bits of 40 bytes spoils the compressed data, as the comment above states, while
    // leaving the archive listable.
    for (std::size_t i = 100; i < 140; ++i)
        spoiled[i] = static_cast<char>(spoiled[i] ^ 0x5A);
    WriteBytes(dir / "spoiled.zip", spoiled);

    const auto refused = [](const char* why) {
        return QString::fromUtf8(why) + QStringLiteral("\rファイルを指定しなおしてください。");
    };
    struct Case {
        const char* name;
        QString text;  // after the path and a line break
    };
    const Case cases[] = {
        {"notes.dat", kUnsupported},
        {"missing.dat", kUnsupported},
        {"folder.dat", kUnsupported},
        {"L03-99M-13.dat", refused("この土地利用データ（データコード L03-99M）は、土地利用の分類がわからないため変換できません。")},
        {"header-only.dat", refused("このファイルには、変換できる1次メッシュのデータがありません。")},
        {"text.zip", kUnsupported},
        {"no-table.zip", refused("シェープファイル「L03-b-76_5339.shp」の属性テーブル（L03-b-76_5339.dbf）がありません。\r"
                                 ".shp と同じ場所にある .dbf を、同じ名前のまま使ってください。")},
        {"other.zip", refused("このZIPファイルには、国土数値情報の土地利用データ（統一フォーマット、土地利用細分メッシュ、都市地域土地利用細分メッシュ、土地利用3次メッシュ）が入っていません。")},
        {"cut.zip", refused("このZIPファイルは壊れているため、読み込めません。")},
        {"spoiled.zip", refused("このZIPファイルは壊れているため、読み込めません。")},
    };
    fs::create_directory(dir / "folder.dat");
    // Each case refuses once, warns, reopens the dialog and ends with the cancel, so the state
    // stays empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform.calls.clear();
        platform.Reply(PathOf(c.name));
        platform.Reply(ScriptedPlatform::Cancel{});
        form.SelectInputFile();
        // The three calls expected: the open dialog, the warning, and the reopened dialog, both
        // dialogs with empty proposals.
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource({}), Warning(PathOf(c.name) + "\r" + c.text),
                                                             OpenSource({})}));
        EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));
    }
}

TEST_F(UnifiedWindowTest, AFileThatChangedAfterItWasChosenIsNotConvertedWrongly)
{
    const QString source = WriteThreeMeshes("L03-18M-13-jgd.dat", UnifiedLayout::Survey2006);
    platform.Reply(source);
    platform.Choose(5340);
    form.SelectInputFile();
    platform.Reply(PathOf("out.bmp"));
    form.SelectOutputFile();
    // The file now holds only a record of mesh 5339, so the chosen mesh 5340 is gone at conversion
    // time.
    WriteBytes(dir / "L03-18M-13-jgd.dat", UnifiedText(UnifiedLayout::Survey2006, {Patterned("53390000", 1, kLaterCodes)}));
    platform.calls.clear();
    form.ConvertToBitmap();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{ErrorBox(
                                  "ファイルに 1 次メッシュ 5340 のデータがなくなっています。\rファイルを指定しなおしてください。")}));
    // Nothing is written, and both names stay for another try.
    EXPECT_FALSE(fs::exists(dir / "out.bmp"));
    EXPECT_EQ(StateOf(form), (WindowState{source, PathOf("out.bmp"), false, false}));

    // Gone altogether: the not-found warning, as for a .lus file.
    fs::remove(dir / "L03-18M-13-jgd.dat");
    platform.calls.clear();
    form.ConvertToBitmap();
    EXPECT_EQ(platform.calls,
              (std::vector<PlatformCall>{Warning(
                  source + "\r\r土地利用データファイルが見つかりません。ファイル名を再指定してください。")}));
}

TEST_F(UnifiedWindowTest, ExitDuringAUnifiedConversionWritesNothing)
{
    WriteBytes(dir / "L03-18M-13-jgd.dat", UnifiedText(UnifiedLayout::Survey2006, ThreeMeshes(kLaterCodes)));
    Zip(dir / "L03-18M-13.zip", {dir / "L03-18M-13-jgd.dat"});
    // Both the loose file and the zip are stopped at each of the three event points, one per
    // record and one for saving.
    for (const char* name : {"L03-18M-13-jgd.dat", "L03-18M-13.zip"}) {
        for (int stopAt = 1; stopAt <= 3; ++stopAt) {
            SCOPED_TRACE(std::string(name) + " at event point " + std::to_string(stopAt));
            ScriptedPlatform script;
            Form1 window(script);
            window.show();
            script.Reply(PathOf(name));
            script.Choose(5339);
            window.SelectInputFile();
            script.Reply(PathOf("out.bmp"));
            window.SelectOutputFile();
            script.atEventPoint = [&] {
                if (script.eventPoints == stopAt)
                    window.mnuFileItem[8]->trigger();
            };
            window.ConvertToBitmap();
            EXPECT_FALSE(fs::exists(dir / "out.bmp"));
            // The open dialog, the mesh chooser and the save dialog; no box may follow the exit.
            EXPECT_EQ(script.calls.size(), 3u) << "no box after the three dialogs";
            EXPECT_TRUE(script.ScriptUsedUp());
        }
    }
}

TEST_F(UnifiedWindowTest, ADownloadOrItsShapefileIsConvertedWithoutAMeshChooser)
{
    // The 2009-on classes by their cell values, and the four-digit codes that give them.
    const std::vector<int> values{1, 2, 5, 6, 7, 9, kRailwayCode, 10, 11, 14, 15, 16};
    // Example: kRailwayCode gives "0902", 9 gives "0901", 5 gives "0500" and 14 gives "1400".
    const auto fourDigits = [](int value) {
        return value == kRailwayCode ? std::string("0902") : value == 9 ? std::string("0901")
                                                             : (value < 10 ? "0" : "") + std::to_string(value) + "00";
    };
    const std::vector<MeshRecord> records{Patterned("53390000", 0, values), Patterned("53394512", 1, values),
                                          Patterned("53397799", 2, values)};
    std::vector<SubdividedCell> cells;
    // Each cell's code is the eight-digit mesh plus the cell's row and column digits: k = 37 gives
    // "…37".
    for (const MeshRecord& record : records)
        for (std::size_t k = 0; k < 100; ++k)
            cells.push_back({record.mesh + std::to_string(k / 10) + std::to_string(k % 10), fourDigits(record.codes[k])});
    fs::create_directories(dir / "L03-b-21_5339-jgd2011_GML");
    WriteSubdividedShapefile(dir / "L03-b-21_5339-jgd2011_GML", "L03-b-21_5339", cells, k2021Fields, kJgd2011Prj);
    // Packs the folder with the zip command from a shell, keeping the folder in the archive's
    // paths.
    ASSERT_EQ(kasumida::testing::Run("cd '" + dir.Path().string() +
                                     "' && zip -q -r L03-b-21_5339-jgd2011_GML.zip L03-b-21_5339-jgd2011_GML"),
              0);

    // The zipped download and the .shp inside the extracted folder must both be taken in the same
    // way.
    for (const char* name : {"L03-b-21_5339-jgd2011_GML.zip", "L03-b-21_5339-jgd2011_GML/L03-b-21_5339.shp"}) {
        SCOPED_TRACE(name);
        const QString source = PathOf(name);
        platform.calls.clear();
        platform.Reply(source);
        form.SelectInputFile();
        // Only the open dialog: no mesh chooser is shown for a download.
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource({})}));
        EXPECT_EQ(StateOf(form), (WindowState{source, {}, true, false}));

        // Named after the survey and the mesh, beside what was chosen.
        const QString destination =
            source.left(source.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("L03-b-21_5339.bmp");
        platform.calls.clear();
        platform.Reply(ScriptedPlatform::Cancel{});
        form.SelectOutputFile();
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveBitmap(destination)}));
        platform.calls.clear();

        Convert(destination);
        ExpectMap(fs::path(destination.toStdU16String()), ExpectedMap(records, 5339, ClassificationOf(Survey::Of2009)));
        EXPECT_EQ(form.LegendSurvey, Survey::Of2009);
    }
}

// The urban mesh: its download converted without a chooser in its seventeen
// classes, the destination named after its data code, and a legend of its
// own classes, taller than the window's.
TEST_F(UnifiedWindowTest, AnUrbanDownloadIsConvertedInItsClassesWithALegendOfThem)
{
    const std::vector<std::pair<std::string, int>> codes{
        {"0100", 1},  {"0200", 2},  {"0500", 5},  {"0600", 6},  {"0701", 18}, {"0702", 19},
        {"0703", 20}, {"0704", 21}, {"0901", 9},  {"0902", 17}, {"1001", 22}, {"1002", 23},
        {"1003", 24}, {"1100", 11}, {"1400", 14}, {"1500", 15}, {"1600", 16},
    };
    std::vector<int> values;
    std::map<int, std::string> codeOf;
    // values gives the cell values in list order for the patterns; codeOf maps each value back to
    // its four-digit code for the cells.
    for (const auto& [code, value] : codes) {
        values.push_back(value);
        codeOf[value] = code;
    }
    const std::vector<MeshRecord> records{Patterned("53390000", 0, values), Patterned("53394512", 1, values),
                                          Patterned("53397799", 2, values)};
    std::vector<SubdividedCell> cells;
    for (const MeshRecord& record : records)
        for (std::size_t k = 0; k < 100; ++k)
            cells.push_back({record.mesh + std::to_string(k / 10) + std::to_string(k % 10), codeOf.at(record.codes[k])});
    fs::create_directories(dir / "L03-b-u-16_5339-jgd_GML");
    WriteSubdividedShapefile(dir / "L03-b-u-16_5339-jgd_GML", "L03-b-u-16_5339", cells, kShiftJisFields);
    ASSERT_EQ(kasumida::testing::Run("cd '" + dir.Path().string() +
                                     "' && zip -q -r L03-b-u-16_5339-jgd_GML.zip L03-b-u-16_5339-jgd_GML"),
              0);

    const QString source = PathOf("L03-b-u-16_5339-jgd_GML.zip");
    platform.Reply(source);
    form.SelectInputFile();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource({})}));
    platform.calls.clear();
    platform.Reply(ScriptedPlatform::Cancel{});
    form.SelectOutputFile();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveBitmap(PathOf("L03-b-u-16_5339.bmp"))}));
    platform.calls.clear();
    Convert(PathOf("L03-b-u-16_5339.bmp"));
    ExpectMap(dir / "L03-b-u-16_5339.bmp", ExpectedMap(records, 5339, ClassificationOf(Survey::UrbanOf2009)));
    EXPECT_EQ(form.LegendSurvey, Survey::UrbanOf2009);

    // The legend: the heading, then one swatch per class in the order of the
    // code list, read back through Qt's decoder.
    platform.Reply(PathOf("legend.bmp"));
    form.OutputLegend();
    // The legend's proposal carries the urban data code.
    EXPECT_EQ(platform.calls.front(), PlatformCall{SaveBitmap("L03-b-u-16-凡例.bmp")});
    const QImage legend = DecodeImage(dir / "legend.bmp");
    // The size depends on the classes and the heading, and the assertion below requires the urban
    // legend to be taller than the window's.
    const LegendExtent size = LegendSize(ClassificationOf(Survey::UrbanOf2009), "L03-b-u-16（2016年）");
    ASSERT_EQ(legend.size(), QSize(size.width, size.height));
    EXPECT_GT(legend.height(), kLegendHeight);
    for (std::size_t n = 0; n < codes.size(); ++n) {
        // Example: n = 0 gives a swatch top at 65, sampled at 75; each class after it is 20 pixels
        // lower.
        const int swatchTop = 25 + 20 * static_cast<int>(n + 1) + 20;  // below the heading's line
        EXPECT_EQ(PixelOf(legend, 30, swatchTop + 10),
                  ClassificationOf(Survey::UrbanOf2009).colors[static_cast<std::size_t>(codes[n].second)])
            << codes[n].first;
    }
    // The row for an eighteenth swatch, at 25 + 360 + 20 + 10 = 415, must stay white.
    EXPECT_EQ(PixelOf(legend, 30, 25 + 20 * 18 + 20 + 10), kWhite) << "nothing below the seventeenth";
    // The heading names the survey and its year, as the legend of any survey does.
    RasterSurface drawn(size.width, size.height, kWhite);
    DrawLegend(drawn, ClassificationOf(Survey::UrbanOf2009), "L03-b-u-16（2016年）", [] { return JobControl::Continue; });
    int differences = 0;
    for (int y = 0; y < drawn.Height(); ++y)
        for (int x = 0; x < drawn.Width(); ++x)
            differences += PixelOf(legend, x, y) != drawn.Pixel(x, y);
    EXPECT_EQ(differences, 0);
}

// Cells the reader passed over or took twice are told with the completion:
// the map was drawn without them, and a researcher must know.
TEST_F(UnifiedWindowTest, WhatADownloadsReaderPassedOverIsToldWithTheCompletion)
{
    // The second cell appears twice, and the last cell belongs to mesh 5340, outside the file's
    // mesh 5339.
    std::vector<SubdividedCell> cells{{"5339000000", "0100"}, {"5339000001", "0700"}, {"5339000001", "1500"},
                                      {"5340000000", "0100"}};
    WriteSubdividedShapefile(dir.Path(), "L03-b-21_5339", cells, k2021Fields, kJgd2011Prj);
    const QString source = PathOf("L03-b-21_5339.shp");
    const QString destination = PathOf("map.bmp");
    platform.Reply(source);
    form.SelectInputFile();
    platform.Reply(destination);
    form.SelectOutputFile();
    platform.calls.clear();
    form.ConvertToBitmap();
    EXPECT_EQ(platform.calls,
              (std::vector<PlatformCall>{MessageBoxRequest{
                  MsgIcon::Exclamation, MsgButtons::Ok, MsgAnswer::Ok, "変換完了",
                  "変換作業が完了しました。\r\r変換元ファイル　" + source + "\r変換先ファイル　" + destination +
                      "\r\r読み込みで次のことがありました。"
                      "\r1 次メッシュ 5339 のものでないメッシュコードのレコード 1 件を飛ばしました（例: 5340）。"
                      "\r同じ区画のレコードが 1 件重なっています。後のレコードを使いました。"
                      // The polygon of the cell of 5340 widens the .shp's box.
                      "\rシェープファイル（.shp）の範囲が、属性テーブルのメッシュコードの範囲と合いません。"
                      "区画はメッシュコードの位置に置きました。"}}));
    // The later of the two records of one cell is drawn: 海水域, not 建物用地.
    const QImage map = DecodeImage(dir / "map.bmp");
    ASSERT_EQ(map.size(), QSize(800, 800));
    // Cell 01 shows the later record's class 15, and cell 00 shows class 1.
    EXPECT_EQ(PixelOf(map, 1, 799), ClassificationOf(Survey::Of2009).colors[15]);
    EXPECT_EQ(PixelOf(map, 0, 799), ClassificationOf(Survey::Of2009).colors[1]);
}

TEST_F(UnifiedWindowTest, AZipHoldingALusFileIsTakenByTheLusRule)
{
    // A zipped copy of the sample .lus file and a loose copy of it must convert to the same bytes.
    WriteBytes(dir / "kyushu.lus", ReadBytes(KASUMIDA_SAMPLE_LUS));
    Zip(dir / "kyushu.zip", {dir / "kyushu.lus"});
    platform.Reply(PathOf("kyushu.zip"));
    form.SelectInputFile();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource({})}));
    // Chosen again, the dialog lists the zip, a download, with its kind.
    platform.calls.clear();
    platform.Reply(ScriptedPlatform::Cancel{});
    form.SelectInputFile();
    // Reopened, the dialog offers the zip with the second argument at 2, as for other downloads.
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource(PathOf("kyushu.zip"), 2)}));
    Convert(PathOf("from-zip.bmp"));

    platform.Reply(PathOf("kyushu.lus"));
    form.SelectInputFile();
    Convert(PathOf("from-file.bmp"));
    EXPECT_EQ(ReadBytes(dir / "from-zip.bmp"), ReadBytes(dir / "from-file.bmp"));
    // A .lus conversion leaves no survey for the legend.
    EXPECT_EQ(form.LegendSurvey, std::nullopt);
}

// The legend of the chosen source's survey; with none chosen, of the last
// one converted; before any, today's. Its proposed name carries the survey.
TEST_F(UnifiedWindowTest, TheLegendFollowsTheChosenSourceThenTheLastConverted)
{
    // Copies a drawn surface into a QImage in RGB32, the same format as the decoded files, so that
    // == compares pixels alone.
    const auto image = [](const RasterSurface& surface) {
        QImage drawn(surface.Width(), surface.Height(), QImage::Format_RGB888);
        for (int y = 0; y < surface.Height(); ++y)
            for (int x = 0; x < surface.Width(); ++x)
                drawn.setPixel(x, y, qRgb(surface.Pixel(x, y).r, surface.Pixel(x, y).g, surface.Pixel(x, y).b));
        return drawn.convertToFormat(QImage::Format_RGB32);
    };
    // The colour table used for a .lus file's legend, drawn at the window's legend size.
    LandUseColorTable colors{};
    InitLandUseColors(colors);
    RasterSurface lus(kLegendWidth, kLegendHeight, kWhite);
    DrawLegend(lus, colors, [] { return JobControl::Continue; });
    const auto surveyLegend = [&](Survey survey, const char* heading) {
        const LegendExtent size = LegendSize(ClassificationOf(survey), heading);
        RasterSurface legend(size.width, size.height, kWhite);
        DrawLegend(legend, ClassificationOf(survey), heading, [] { return JobControl::Continue; });
        return image(legend);
    };
    const QImage early = surveyLegend(Survey::Of1976, "L03-51M（1976年）");
    const QImage later = surveyLegend(Survey::Of1991, "L03-18M（2006年）");
    const QImage subdivided = surveyLegend(Survey::Of2009, "L03-b-21（2021年）");
    const QImage today = image(lus);

    // Writes the legend, checks the name proposed and returns the picture.
    int written = 0;
    // Each call writes to a new numbered file, checks the proposed name and returns the decoded
    // picture.
    const auto legend = [&](const QString& proposal) {
        const QString path = PathOf("legend-" + std::to_string(++written) + ".bmp");
        platform.calls.clear();
        platform.Reply(path);
        form.OutputLegend();
        EXPECT_EQ(platform.calls.front(), PlatformCall{SaveBitmap(proposal)});
        platform.calls.clear();
        return DecodeImage(fs::path(path.toStdU16String())).convertToFormat(QImage::Format_RGB32);
    };
    const auto choose = [&](const QString& source, std::optional<int> mesh) {
        platform.Reply(source);
        if (mesh)
            platform.Choose(*mesh);
        form.SelectInputFile();
        platform.calls.clear();
    };
    const QString early1976 = WriteThreeMeshes("L03-51M-13-tky.dat", UnifiedLayout::Survey1976);
    const QString later2006 = WriteThreeMeshes("L03-18M-13-jgd.dat", UnifiedLayout::Survey2006);
    WriteBytes(dir / "a.lus", Record("53394501", RepeatField("01", 100)));
    Zip(dir / "a.zip", {dir / "a.lus"});
    fs::copy_file(fs::path(KASUMIDA_SAMPLES) / "L03-b-21_5133-jgd2011_GML.zip", dir / "L03-b-21_5133-jgd2011_GML.zip");

    // Before any choice or conversion the .lus legend is written.
    EXPECT_EQ(legend("LUS-凡例.bmp"), today);
    choose(early1976, 5339);
    EXPECT_EQ(legend("L03-51M-凡例.bmp"), early);
    Convert(PathOf("map.bmp"));
    EXPECT_EQ(legend("L03-51M-凡例.bmp"), early) << "the last converted";
    // A chosen source decides the legend even after a conversion of another survey.
    choose(PathOf("a.lus"), std::nullopt);
    EXPECT_EQ(legend("LUS-凡例.bmp"), today) << "the chosen .lus file's, not the last converted";
    choose(later2006, 5340);
    EXPECT_EQ(legend("L03-18M-凡例.bmp"), later);
    choose(PathOf("L03-b-21_5133-jgd2011_GML.zip"), std::nullopt);
    EXPECT_EQ(legend("L03-b-21-凡例.bmp"), subdivided);
    choose(PathOf("a.zip"), std::nullopt);
    EXPECT_EQ(legend("LUS-凡例.bmp"), today) << "a .lus file in a zip";
    choose(PathOf("a.lus"), std::nullopt);
    Convert(PathOf("a.bmp"));
    EXPECT_EQ(form.LegendSurvey, std::nullopt);
    EXPECT_EQ(legend("LUS-凡例.bmp"), today) << "a .lus conversion brings today's legend back";
}

TEST_F(UnifiedWindowTest, TheCommandLineAndADropFollowTheSameRules)
{
    const QString source = WriteThreeMeshes("L03-18M-13-jgd.dat", UnifiedLayout::Survey2006);
    WriteBytes(dir / "notes.dat", "some notes\n");
    // The same rules as the dialog: a refusal warns and returns false.
    EXPECT_FALSE(form.AcceptSourceFile(PathOf("notes.dat")));
    platform.Choose(5340);
    // The chooser's answer is queued for the accepted file.
    EXPECT_TRUE(form.AcceptSourceFile(source));
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Warning(PathOf("notes.dat") + "\r" + kUnsupported),
                                                         MeshChooserCall{source, kThreeMeshChoices}}));
    EXPECT_EQ(form.InputMesh, 5340);
    // A .lus name is taken as ever, without being opened.
    EXPECT_TRUE(form.AcceptSourceFile(PathOf("nowhere.lus")));
    // Taking a .lus file resets the mesh to 0.
    EXPECT_EQ(form.InputMesh, 0);
}

}  // namespace
}  // namespace kasumida::testing
