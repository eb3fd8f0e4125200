// The comparison dialog on the scripted platform: two samples of one mesh
// compared into three files, and the pairs it refuses.

#include <filesystem>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QMenu>

#include "tests/core/read/subdivided_fixture.h"
#include "tests/core/regions/region_fixture.h"
#include "tests/ui/form_support.h"
#include "ui/compare_dialog.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

const QString kFilter = QStringLiteral(
    "土地利用データ (*.lus;*.dat;*.zip;*.shp;*.dbf)|*.lus;*.dat;*.zip;*.shp;*.dbf|すべてのﾌｧｲﾙ (*.*)|*.*");
// The filter of the destination's Save dialog; its patterns are the three endings a comparison
// writes.
const QString kFilesFilter = QStringLiteral(
    "比較結果の名前（名前-map.bmp・名前-legend.bmp・名前-table.csv）|*-map.bmp;*-legend.bmp;*-table.csv");
// Sample files from the sources folder; the tests below rely on the earlier one being of the 1976
// survey and the later one holding meshes 5133 and 5235.
const QString kEarly = QStringLiteral(KASUMIDA_SAMPLES "/L03-51M-sample-tky.dat");
const QString kLater = QStringLiteral(KASUMIDA_SAMPLES "/L03-18M-sample-jgd.dat");

// Expected information box: its icon, an OK button, OK as the scripted answer, the program title
// and the text.
MessageBoxRequest Information(const QString& text)
{
    return {MsgIcon::Information, MsgButtons::Ok, MsgAnswer::Ok, kProgramTitle, text};
}

// Expected Save dialog for the destination, carrying the given proposal.
DialogCall SaveFiles(const QString& proposal) { return {DialogKind::Save, kFilesFilter, proposal, 1}; }

class CompareDialogTest : public WindowTest {
protected:
    // Subdivided-mesh downloads of mesh `mesh` in dir, 1976 and 2021: a
    // patch of four third-level meshes, the newer with buildings among the
    // paddies, and extra records when `faulty`. Returns their paths.
    std::pair<QString, QString> Downloads(const std::string& mesh, bool faulty = false)
    {
        // Both surveys get the same four third-level meshes, so every pair built here shares mesh
        // `mesh`.
        const std::vector<std::string> thirdLevel{"4500", "4501", "4510", "4511"};
        std::vector<SubdividedCell> older = PatternedCells(mesh, {"1", "5", "1"}, thirdLevel);
        std::vector<SubdividedCell> newer = PatternedCells(mesh, {"0100", "0500", "0700"}, thirdLevel);
        // A faulty download adds a record with the unknown code ZZZZ and a second record for the
        // mesh of newer[7]; the closing-box test expects a line for each.
        if (faulty) {
            newer.push_back({mesh + "452000", "ZZZZ"});
            newer.push_back({newer[7].mesh, "0700"});
        }
        const std::string of1976 = "L03-b-76_" + mesh + "_GML", of2021 = "L03-b-21_" + mesh + "-jgd2011_GML";
        WriteBytes(dir / (of1976 + ".zip"), SubdividedZip(of1976, older, k1976Fields));
        WriteBytes(dir / (of2021 + ".zip"), SubdividedZip(of2021, newer, k2021Fields));
        return {PathOf(of1976 + ".zip"), PathOf(of2021 + ".zip")};
    }

    // Each reply is queued before the call that opens the dialog, which takes it as the chosen
    // source; the older source is chosen first.
    void ChooseBoth(const std::pair<QString, QString>& sources)
    {
        platform.Reply(sources.first);
        dialog.ChooseOlder();
        platform.Reply(sources.second);
        dialog.ChooseNewer();
    }

    // Finds a label by its object name: olderSource, newerSource, meshes and destination are used
    // below.
    QString LabelText(const char* name) const { return dialog.findChild<QLabel*>(QString::fromLatin1(name))->text(); }

    // Declared in the derived class, so it is built after the base class's form and platform and
    // gets both as live objects.
    CompareDialog dialog{&form, platform};
};

TEST_F(CompareDialogTest, WritesTheThreeFilesSideBySideAndSaysWhere)
{
    // The File menu's own items keep their places; the commands sit before 終了.
    const QList<QAction*> items = form.mnuFile->actions();
    // Adding the two commands moves the menu's last two items to places 8 and 9, which are checked
    // by identity.
    ASSERT_EQ(items.size(), 10);
    EXPECT_EQ(items[6], form.mnuFileCompare);
    EXPECT_EQ(items[7], form.mnuFileAreas);
    EXPECT_EQ(items[8], form.mnuFileItem[7]);
    EXPECT_EQ(items[9], form.mnuFileItem[8]);

    // Compare stays off until both sources and a destination are set.
    EXPECT_FALSE(dialog.CmdCompare->isEnabled());
    platform.Reply(kEarly);
    dialog.ChooseOlder();
    // The later sample holds 5133 and 5235: the older one's mesh is taken
    // without asking.
    platform.Reply(kLater);
    dialog.ChooseNewer();
    // Clearing the calls here leaves only the Save dialog to check, whose proposal lies in the
    // newer source's folder.
    platform.calls.clear();
    platform.Reply(PathOf("tokyo.csv"));
    dialog.ChooseDestination();
    // The name the three files share is asked for, proposed from the mesh
    // and the surveys in the newer source's folder.
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveFiles(
                                  QStringLiteral(KASUMIDA_SAMPLES "/比較-5133-1976-2006"))}));
    // The tokyo.csv reply loses its ending, so the three outputs share the prefix tokyo.
    EXPECT_EQ(dialog.Destination(), PathOf("tokyo"));
    EXPECT_EQ(LabelText("destination"), QPath(dir.Path()) + "/\ntokyo-map.bmp（変化図）\ntokyo-legend.bmp（凡例）\n"
                                                            "tokyo-table.csv（変化表）");
    EXPECT_TRUE(dialog.CmdCompare->isEnabled());
    platform.calls.clear();
    dialog.CompareSurveysNow();
    const QString map = PathOf("tokyo-map.bmp"), legend = PathOf("tokyo-legend.bmp"), table = PathOf("tokyo-table.csv");
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Information(
                                  "比較結果を書き出しました。\r変化図：" + map + "\r凡例：" + legend + "\r変化表：" + table)}));
    for (const QString& file : {map, legend, table})
        EXPECT_TRUE(QFileInfo(file).size() > 0) << file.toStdString();

    // Again: the files are there, and No keeps them as they are.
    std::filesystem::resize_file(dir / "tokyo-table.csv", 3);
    platform.calls.clear();
    // Scripts No to the question about files that exist; the table cut short keeps its 3 bytes, so
    // nothing was replaced.
    platform.Answer(MsgAnswer::No);
    dialog.CompareSurveysNow();
    EXPECT_EQ(QFileInfo(table).size(), 3);
}

TEST_F(CompareDialogTest, RefusesBadPairsWithAMessage)
{
    // Surveys of two meshes apart: nothing to compare.
    const auto of5339 = Downloads("5339");
    platform.Reply(of5339.first);
    dialog.ChooseOlder();
    platform.Reply(kLater);
    dialog.ChooseNewer();
    // The meshes label reports that no mesh is common as soon as the second source is chosen, and
    // Compare stays off even once a destination is set.
    EXPECT_EQ(LabelText("meshes"), "両方の調査にある 1 次メッシュがありません。\n同じ地域のデータを選んでください。");
    platform.Reply(PathOf("pair.csv"));
    dialog.ChooseDestination();
    EXPECT_FALSE(dialog.CmdCompare->isEnabled());
    platform.calls.clear();
    // Called anyway, it refuses with a warning instead of writing.
    dialog.CompareSurveysNow();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Warning(
                                  "2 つの調査に、ともにある 1 次メッシュがありません。\r同じ 1 次メッシュを含むファイルかフォルダーを選んでください。")}));

    // The same survey twice, in two editions.
    platform.Reply(Downloads("5133").first);
    // A 1976 download against the 1976 sample: the pair shares a mesh but is refused because both
    // come from one survey.
    dialog.ChooseOlder();
    platform.Reply(kEarly);
    dialog.ChooseNewer();
    platform.calls.clear();
    dialog.CompareSurveysNow();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Warning(
                                  "2 つのファイルは同じ調査（1976 年）のデータです。\r違う年の調査を選んでください。")}));

    // Not land-use data at all.
    WriteBytes(dir / "notes.txt", "hello\n");
    platform.calls.clear();
    platform.Reply(PathOf("notes.txt"));
    dialog.ChooseNewer();
    // Two calls: the Open dialog and an exclamation box for the unreadable file. The absence of
    // pair-map.bmp shows no comparison was written.
    ASSERT_EQ(platform.calls.size(), 2U);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[1]).icon, MsgIcon::Exclamation);
    EXPECT_FALSE(QFileInfo::exists(PathOf("pair-map.bmp")));
}

TEST_F(CompareDialogTest, OurNameFollowsTheSourcesAndTheUsersNameStays)
{
    const auto of5133 = Downloads("5133");
    const auto of5339 = Downloads("5339");
    ChooseBoth(of5133);
    // Choosing the sources alone sets no destination; each label shows the file name, the survey
    // with its year and code, and the mesh.
    EXPECT_EQ(LabelText("olderSource"), "L03-b-76_5133_GML.zip\n1976 年の調査（L03-b-76）　1 次メッシュ 5133");
    EXPECT_EQ(LabelText("newerSource"), "L03-b-21_5133-jgd2011_GML.zip\n2021 年の調査（L03-b-21）　1 次メッシュ 5133");
    platform.calls.clear();
    const QString proposed5133 = PathOf("比較-5133-1976-2021");
    platform.Reply(proposed5133);
    // Accepting the proposal unchanged marks the destination as the dialog's own.
    dialog.ChooseDestination();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveFiles(proposed5133)}));
    EXPECT_EQ(dialog.Destination(), proposed5133);

    // Two surveys of another mesh: the name accepted was ours, and follows.
    ChooseBoth(of5339);
    // New sources therefore replace it with their own proposal, and the next compare writes under
    // that name only.
    EXPECT_EQ(dialog.Destination(), PathOf("比較-5339-1976-2021"));
    EXPECT_TRUE(LabelText("destination").contains("比較-5339-1976-2021-map.bmp（変化図）"));
    platform.calls.clear();
    dialog.CompareSurveysNow();
    ASSERT_EQ(platform.calls.size(), 1U);
    EXPECT_TRUE(std::get<MessageBoxRequest>(platform.calls[0]).text.contains(PathOf("比較-5339-1976-2021-map.bmp")));
    EXPECT_FALSE(QFileInfo::exists(PathOf("比較-5133-1976-2021-map.bmp")));

    // Accepted in another folder, it is still ours by its name.
    fs::create_directory(dir / "out");
    // A reply ending in -table.csv is cut back to its prefix; because that prefix has the
    // proposal's form, it still follows the sources, now in out.
    platform.Reply(PathOf("out/比較-5339-1976-2021-table.csv"));
    dialog.ChooseDestination();
    ChooseBoth(of5133);
    EXPECT_EQ(dialog.Destination(), PathOf("out/比較-5133-1976-2021"));

    // A name the user typed stays, and the dialog proposes it again.
    platform.Reply(PathOf("mine.csv"));
    // mine is the user's own name, so new sources leave it, the next Save dialog proposes it, and
    // a cancel keeps it.
    dialog.ChooseDestination();
    EXPECT_EQ(dialog.Destination(), PathOf("mine"));
    ChooseBoth(of5339);
    EXPECT_EQ(dialog.Destination(), PathOf("mine"));
    platform.calls.clear();
    platform.Reply(ScriptedPlatform::Cancel{});
    dialog.ChooseDestination();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveFiles(PathOf("mine"))}));
    EXPECT_EQ(dialog.Destination(), PathOf("mine"));
}

// A survey per folder, meshes 5339 and 5340 in each: all the meshes both
// cover, or those ticked, into one mosaic.
TEST_F(CompareDialogTest, FoldersAndSeveralMeshesGiveOneMosaic)
{
    // WriteRegion makes one folder per survey, each holding meshes 5339 and 5340.
    WriteRegion(dir);
    platform.Reply(PathOf("1976"));
    dialog.ChooseOlderFolder();
    // The mesh chooser stays off until both sources are known.
    EXPECT_FALSE(dialog.CmdMeshes->isEnabled());
    platform.Reply(PathOf("2021"));
    dialog.ChooseNewerFolder();
    EXPECT_EQ(LabelText("olderSource"), "1976\n1976 年の調査（L03-b-76）　1 次メッシュ 5339・5340");
    EXPECT_EQ(LabelText("meshes"), "5339・5340\n両方の調査にある 2 つすべて");
    EXPECT_EQ(dialog.Meshes(), (std::vector<int>{5339, 5340}));
    EXPECT_TRUE(dialog.CmdMeshes->isEnabled());

    platform.calls.clear();
    platform.Reply(PathOf("region"));
    dialog.ChooseDestination();
    // For several meshes the proposal names the first mesh and how many others follow; the reply
    // region is then used as given.
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveFiles(PathOf("比較-5339ほか1-1976-2021"))}));
    platform.calls.clear();
    dialog.CompareSurveysNow();
    ASSERT_EQ(platform.calls.size(), 1U);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[0]).icon, MsgIcon::Information);
    // The mosaic puts the two meshes side by side: two meshes wide and one mesh high.
    EXPECT_EQ(DecodeImage(dir / "region-map.bmp").size(), QSize(2 * kMeshCells, kMeshCells));

    // One of them ticked: the outputs of a single mesh.
    platform.calls.clear();
    // Scripts the chooser's answer; the recorded call shows the meshes offered and those ticked
    // before, which here is all of them.
    platform.ChooseSeveral(std::vector<int>{5340});
    dialog.ChooseMeshes();
    ASSERT_EQ(platform.calls.size(), 1U);
    const auto chooser = std::get<MeshesChooserCall>(platform.calls[0]);
    EXPECT_EQ(chooser.meshes, (std::vector<int>{5339, 5340}));
    EXPECT_EQ(chooser.chosen, (std::vector<int>{5339, 5340}));
    EXPECT_EQ(LabelText("meshes"), "5340\n両方の調査にある 2 つのうち 1 つ");
    platform.Reply(PathOf("east"));
    dialog.ChooseDestination();
    platform.calls.clear();
    dialog.CompareSurveysNow();
    // With one mesh ticked, the map is one mesh square and gets its world file.
    EXPECT_EQ(DecodeImage(dir / "east-map.bmp").size(), QSize(kMeshCells, kMeshCells));
    EXPECT_TRUE(QFileInfo::exists(PathOf("east-map.bpw")));
}

TEST_F(CompareDialogTest, TheClosingBoxTellsWhatTheReadersPassedOver)
{
    // The faulty downloads give the newer reader records to pass over.
    ChooseBoth(Downloads("5339", true));
    platform.Reply(PathOf("5339"));
    dialog.ChooseDestination();
    platform.calls.clear();
    dialog.CompareSurveysNow();
    ASSERT_EQ(platform.calls.size(), 1U);
    const auto box = std::get<MessageBoxRequest>(platform.calls[0]);
    // Passed-over records turn the closing box from information to exclamation.
    EXPECT_EQ(box.icon, MsgIcon::Exclamation);
    // The box separates its lines with \r. The first six lines are the usual report, an empty line
    // and a heading; at least two lines follow, each naming the newer file.
    const QStringList lines = box.text.split(QLatin1Char('\r'));
    ASSERT_GE(lines.size(), 8) << box.text.toStdString();
    EXPECT_EQ(lines.mid(0, 6), (QStringList{"比較結果を書き出しました。", "変化図：" + PathOf("5339-map.bmp"),
                                            "凡例：" + PathOf("5339-legend.bmp"), "変化表：" + PathOf("5339-table.csv"),
                                            "", "読み込みで次のことがありました。"}));
    for (const QString& line : lines.mid(6))
        EXPECT_TRUE(line.startsWith("「L03-b-21_5339-jgd2011_GML.zip」：")) << line.toStdString();
    EXPECT_TRUE(box.text.contains("ZZZZ"));
    EXPECT_TRUE(box.text.contains("重なっています"));
}

TEST_F(CompareDialogTest, ALongNameIsShortenedInItsMiddleNotWrapped)
{
    // The size hint before any source is chosen, kept to show that long names leave the dialog's
    // size unchanged.
    const QSize empty = dialog.sizeHint();
    // A newer file name over two hundred characters long, renamed after the downloads are written,
    // and a destination prefix 150 characters long.
    const std::string longName = "L03-b-21_5339-jgd2011_GML-" + std::string(200, 'x') + ".zip";
    const auto sources = Downloads("5339");
    fs::rename(dir / "L03-b-21_5339-jgd2011_GML.zip", dir / longName);
    ChooseBoth({sources.first, PathOf(longName)});
    platform.Reply(PathOf(std::string(150, 'y')));
    dialog.ChooseDestination();
    // The dialog keeps its size; no label wraps; each long line is cut in
    // its middle and whole in the tool tip.
    EXPECT_EQ(dialog.sizeHint(), empty);
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        EXPECT_FALSE(label->wordWrap()) << label->text().toStdString();
    const auto newer = dialog.findChild<QLabel*>(QStringLiteral("newerSource"));
    EXPECT_TRUE(newer->text().startsWith("L03-b-21_5339")) << newer->text().toStdString();
    // The first line keeps the start and end of the name and loses its middle to an ellipsis,
    // U+2026.
    EXPECT_TRUE(newer->text().section(QLatin1Char('\n'), 0, 0).endsWith("x.zip"));
    EXPECT_TRUE(newer->text().contains(QChar(0x2026)));
    EXPECT_EQ(newer->toolTip(), PathOf(longName));
    const auto destination = dialog.findChild<QLabel*>(QStringLiteral("destination"));
    // Each destination line fits within the label's minimum width, measured in the label's own
    // font.
    for (const QString& line : destination->text().split(QLatin1Char('\n')))
        EXPECT_LE(destination->fontMetrics().horizontalAdvance(line), destination->minimumWidth()) << line.toStdString();
    EXPECT_TRUE(destination->text().contains("-legend.bmp（凡例）"));
    EXPECT_TRUE(destination->toolTip().contains(PathOf(std::string(150, 'y') + "-table.csv")));
}

TEST(CompareHelp, ShowsTheCrosswalkOfTheCode)
{
    // For each common class except code 0, the help must hold one table row: the class name, then
    // for each of the six surveys the names of its classes that map to that class, joined with 、,
    // or an em dash when none do.
    const std::string help = ReadBytes(KASUMIDA_HELP_DOCUMENT);
    for (const LandUseClass& common : CommonClassification().classes) {
        if (common.code == 0)
            continue;
        std::string row = "<tr><td>" + std::string(common.name) + "</td>";
        for (const Survey survey :
             {Survey::Of1976, Survey::Of1987, Survey::Of1991, Survey::Of2009, Survey::UrbanOf2009, Survey::Lus}) {
            std::string names;
            for (const LandUseClass& c : ClassificationOf(survey).classes)
                if (c.code != 0 && CommonCode(survey, c.code, GolfCourses::OwnClass) == common.code)
                    names += (names.empty() ? "" : "、") + std::string(c.name);
            row += "<td>" + (names.empty() ? std::string("—") : names) + "</td>";
        }
        row += "</tr>";
        // The row is searched for verbatim, so the help's markup must match this exact form.
        EXPECT_NE(help.find(row), std::string::npos) << row;
    }
}

}  // namespace
}  // namespace kasumida::testing
