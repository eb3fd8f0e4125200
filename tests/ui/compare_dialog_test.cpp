// The comparison dialog on the scripted platform: two samples of one mesh
// compared into three files, and the pairs it refuses.

#include <filesystem>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QMenu>

#include "tests/ui/form_support.h"
#include "ui/compare_dialog.h"

namespace kasumida::testing {
namespace {

const QString kFilter = QStringLiteral(
    "土地利用データ (*.lus;*.dat;*.zip;*.shp;*.dbf)|*.lus;*.dat;*.zip;*.shp;*.dbf|すべてのﾌｧｲﾙ (*.*)|*.*");
const QString kEarly = QStringLiteral(KASUMIDA_SAMPLES "/L03-51M-sample-tky.dat");
const QString kLater = QStringLiteral(KASUMIDA_SAMPLES "/L03-18M-sample-jgd.dat");

MessageBoxRequest Information(const QString& text)
{
    return {MsgIcon::Information, MsgButtons::Ok, MsgAnswer::Ok, kProgramTitle, text};
}

class CompareDialogTest : public WindowTest {
protected:
    CompareDialog dialog{&form, platform};
};

TEST_F(CompareDialogTest, WritesTheThreeFilesSideBySideAndSaysWhere)
{
    // The File menu's own items keep their places; the command sits before 終了.
    const QList<QAction*> items = form.mnuFile->actions();
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[6], form.mnuFileCompare);
    EXPECT_EQ(items[8], form.mnuFileItem[8]);

    EXPECT_FALSE(dialog.CmdCompare->isEnabled());
    platform.Reply(kEarly);
    dialog.ChooseOlder();
    // The later sample holds 5133 and 5235: the older one's mesh is taken
    // without asking.
    platform.Reply(kLater);
    dialog.ChooseNewer();
    platform.Reply(PathOf("tokyo.csv"));
    dialog.ChooseDestination();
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
    platform.Answer(MsgAnswer::No);
    dialog.CompareSurveysNow();
    EXPECT_EQ(QFileInfo(table).size(), 3);
}

TEST_F(CompareDialogTest, RefusesBadPairsWithAMessage)
{
    // The later sample first, with its mesh 5235 chosen; the earlier one has
    // only 5133.
    platform.Reply(kLater);
    platform.Choose(5235);
    dialog.ChooseOlder();
    platform.Reply(kEarly);
    dialog.ChooseNewer();
    platform.Reply(PathOf("pair.csv"));
    dialog.ChooseDestination();
    platform.calls.clear();
    dialog.CompareSurveysNow();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Warning(
                                  "2 つの調査の 1 次メッシュが違います（5235 と 5133）。\r同じ 1 次メッシュを含むファイルを選んでください。")}));

    // The same survey twice.
    platform.Reply(kEarly);
    dialog.ChooseOlder();
    platform.calls.clear();
    dialog.CompareSurveysNow();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Warning(
                                  "2 つのファイルは同じ調査（1976 年）のデータです。\r違う年の調査を選んでください。")}));

    // Not land-use data at all.
    WriteBytes(dir / "notes.txt", "hello\n");
    platform.calls.clear();
    platform.Reply(PathOf("notes.txt"));
    dialog.ChooseNewer();
    ASSERT_EQ(platform.calls.size(), 2U);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[1]).icon, MsgIcon::Exclamation);
    EXPECT_FALSE(QFileInfo::exists(PathOf("pair-map.bmp")));
}

TEST(CompareHelp, ShowsTheCrosswalkOfTheCode)
{
    const std::string help = ReadBytes(KASUMIDA_HELP_DOCUMENT);
    for (const LandUseClass& common : CommonClassification().classes) {
        if (common.code == 0)
            continue;
        std::string row = "<tr><td>" + std::string(common.name) + "</td>";
        for (const Survey survey : {Survey::Of1976, Survey::Of1987, Survey::Of1991, Survey::Of2009, Survey::Lus}) {
            std::string names;
            for (const LandUseClass& c : ClassificationOf(survey).classes)
                if (c.code != 0 && CommonCode(survey, c.code, GolfCourses::OwnClass) == common.code)
                    names += (names.empty() ? "" : "、") + std::string(c.name);
            row += "<td>" + (names.empty() ? std::string("—") : names) + "</td>";
        }
        row += "</tr>";
        EXPECT_NE(help.find(row), std::string::npos) << row;
    }
}

}  // namespace
}  // namespace kasumida::testing
