// The areas command of the File menu on the scripted platform: files and
// folders summed into the table and its picture, a progress dialog that can
// be cancelled, and what could not be read told in the closing box.

#include <filesystem>

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QProgressDialog>

#include "tests/core/regions/region_fixture.h"
#include "tests/ui/form_support.h"
#include "ui/areas_dialog.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

const QString kTableFilter = QStringLiteral("CSV ファイル (*.csv)|*.csv");

class AreasDialogTest : public WindowTest {
protected:
    void SetUp() override { WriteRegion(dir); }

    // The folders of both surveys and the table's name, chosen.
    void ChooseAll()
    {
        platform.Reply(PathOf("1976"));
        dialog.AddFolder();
        platform.Reply(PathOf("2021"));
        dialog.AddFolder();
        platform.Reply(PathOf("areas.csv"));
        dialog.ChooseDestination();
        platform.calls.clear();
    }

    AreasDialog dialog{&form, platform};
};

// Its place in the File menu is checked with the other items' (Form1Test).
TEST_F(AreasDialogTest, TheMenuCommandWaitsWhileAJobRuns)
{
    EXPECT_TRUE(form.mnuFileAreas->isEnabled());
    form.IsBusy = true;
    form.UpdateCommandStates();
    EXPECT_FALSE(form.mnuFileAreas->isEnabled());
    form.IsBusy = false;
    form.UpdateCommandStates();
    EXPECT_TRUE(form.mnuFileAreas->isEnabled());
}

TEST_F(AreasDialogTest, WritesTheTableAndItsPictureAndSaysWhere)
{
    EXPECT_FALSE(dialog.CmdSum->isEnabled());
    platform.Reply(PathOf("1976"));
    dialog.AddFolder();
    platform.Reply(PathOf("2021/L03-b-21_5339-jgd2011_GML.zip"));
    dialog.AddFile();
    platform.Reply(PathOf("2021/L03-b-21_5340-jgd2011_GML.zip"));
    dialog.AddFile();
    EXPECT_EQ(dialog.Sources().size(), 3);
    platform.calls.clear();
    platform.Reply(PathOf("areas.csv"));
    dialog.ChooseDestination();
    // Proposed beside the first source chosen.
    EXPECT_EQ(platform.calls,
              (std::vector<PlatformCall>{DialogCall{DialogKind::Save, kTableFilter, PathOf("1976/面積集計.csv"), 1}}));
    EXPECT_TRUE(dialog.CmdSum->isEnabled());
    platform.calls.clear();
    dialog.SumAreasNow();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{MessageBoxRequest{
                                  MsgIcon::Information, MsgButtons::Ok, MsgAnswer::Ok, kProgramTitle,
                                  "面積の表を書き出しました。\r表：" + PathOf("areas.csv") + "\rグラフ：" +
                                      PathOf("areas.svg")}}));
    EXPECT_EQ(ParseCsv(std::string_view(ReadBytes(dir / "areas.csv")).substr(3)).size(), 7U);
    EXPECT_GT(platform.eventPoints, 0) << "the window was kept alive";

    // Again: the files are there, and No keeps them.
    fs::resize_file(dir / "areas.csv", 3);
    platform.calls.clear();
    platform.Answer(MsgAnswer::No);
    dialog.SumAreasNow();
    ASSERT_EQ(platform.calls.size(), 1U);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[0]).buttons, MsgButtons::YesNo);
    EXPECT_EQ(fs::file_size(dir / "areas.csv"), 3U);
}

TEST_F(AreasDialogTest, CancellingWritesNothing)
{
    ChooseAll();
    platform.atEventPoint = [this] {
        if (auto* progress = dialog.findChild<QProgressDialog*>())
            progress->cancel();
    };
    dialog.SumAreasNow();
    platform.atEventPoint = {};
    ASSERT_EQ(platform.calls.size(), 1U);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[0]).text, "集計を中止しました。ファイルは書き出していません。");
    EXPECT_FALSE(fs::exists(dir / "areas.csv"));
    EXPECT_FALSE(fs::exists(dir / "areas.svg"));
}

TEST_F(AreasDialogTest, ADamagedFileInAFolderIsNamedAndTheRestSummed)
{
    WriteBytes(dir / "2021" / "L03-b-21_5440-jgd2011_GML.zip", "PK\x03\x04 cut short");
    ChooseAll();
    dialog.SumAreasNow();
    ASSERT_EQ(platform.calls.size(), 1U);
    const auto box = std::get<MessageBoxRequest>(platform.calls[0]);
    EXPECT_EQ(box.icon, MsgIcon::Exclamation);
    EXPECT_TRUE(box.text.contains("次のデータは使いませんでした。\r" + PathOf("2021/L03-b-21_5440-jgd2011_GML.zip") +
                                  "：ZIPファイルが壊れているため、読み込めません。"))
        << box.text.toStdString();
    EXPECT_TRUE(fs::exists(dir / "areas.svg"));
}

}  // namespace
}  // namespace kasumida::testing
