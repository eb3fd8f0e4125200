// The window with a third-level mesh download on the scripted platform: the
// zip converted to an 800 x 800 map of 10 x 10 blocks in each cell's
// largest class, read back through Qt's decoder; and the comparison, in the
// dialog and on the command line, refused with a message that says why.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/land_use_classes.h"
#include "tests/core/read/tertiary_fixture.h"
#include "tests/ui/form_support.h"
#include "ui/command_line.h"
#include "ui/compare_dialog.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

// Three cells of the 2016 survey: forest in the south-west corner, a road
// beating a railway it ties with in the north-east one, paddies in (41, 52).
std::vector<TertiaryCell> ThreeCells()
{
    // Each list holds one area string per class column, and the block colour comes from the
    // largest. The second cell's two equal values leave the choice to the tie rule, which the
    // value 9 expected below pins down.
    return {{TertiaryCode(5339, 0, 0), {"0", "0", "800000", "0", "200000"}},
            {TertiaryCode(5339, 79, 79), {"0", "0", "0", "0", "0", "500000", "500000"}},
            {TertiaryCode(5339, 41, 52), {"600000", "0", "0", "0", "0", "0", "0", "0", "0", "0", "400000"}}};
}

const std::string kZip = "L03-a-16_5339-jgd_GML";

class TertiaryWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        // Every test here starts with the three-cell download written under the zip name built
        // from kZip.
        WriteBytes(dir / (kZip + ".zip"), TertiaryZip(kZip, "L03-a-16_5339", TertiaryTable(k2009Tertiary, ThreeCells())));
    }
};

TEST_F(TertiaryWindowTest, ADownloadIsConvertedToBlocksOfEachCellsLargestClass)
{
    const QString source = PathOf(kZip + ".zip");
    platform.Reply(source);
    form.SelectInputFile();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource({})}));
    EXPECT_EQ(StateOf(form), (WindowState{source, {}, true, false}));

    const QString destination = PathOf("L03-a-16_5339.bmp");
    // Calls are cleared between steps so each expectation sees only that step's requests.
    platform.calls.clear();
    platform.Reply(destination);
    form.SelectOutputFile();
    // The proposal drops the zip's suffix: L03-a-16_5339-jgd_GML.zip leads to L03-a-16_5339.bmp,
    // not a name built from the whole zip name.
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveBitmap(destination)}));
    platform.calls.clear();
    form.ConvertToBitmap();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{PlainBox(
                                  "変換完了", "変換作業が完了しました。\r\r変換元ファイル　" + source +
                                                  "\r変換先ファイル　" + destination)}));

    const QImage map = DecodeImage(dir / "L03-a-16_5339.bmp");
    ASSERT_EQ(map.size(), QSize(800, 800));
    // The colours are looked up in the classification the window records for its legend, checked
    // at the end.
    const Classification& classes = ClassificationOf(Survey::Of2009);
    // Each block whole and nothing beside it: (x, y) of its north-west pixel.
    const struct {
        int x, y;
        int value;
    } blocks[] = {{0, 790, 5}, {790, 0, 9}, {520, 380, 1}};
    // Scans each block plus a one-pixel ring around it, skipping ring pixels outside the image.
    // For the block at (790, 0), dx from -1 to 10 covers x 789 to 800, and 800 is skipped.
    for (const auto& block : blocks)
        for (int dy = -1; dy <= 10; ++dy)
            for (int dx = -1; dx <= 10; ++dx) {
                const int x = block.x + dx, y = block.y + dy;
                if (x < 0 || y < 0 || x >= 800 || y >= 800)
                    continue;
                const bool inside = dx >= 0 && dx < 10 && dy >= 0 && dy < 10;
                ASSERT_EQ(PixelOf(map, x, y), inside ? classes.colors[static_cast<std::size_t>(block.value)] : kBlack)
                    << "(" << x << ", " << y << ")";
            }
    // Three blocks of 10 x 10 give 300, so no pixel outside the three blocks is coloured.
    int coloured = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            coloured += PixelOf(map, x, y) != kBlack;
    EXPECT_EQ(coloured, 300);
    EXPECT_EQ(form.LegendSurvey, Survey::Of2009);
    EXPECT_EQ(form.LegendDataCode, "L03-a-16");
}

TEST_F(TertiaryWindowTest, AShapefileWithoutItsTableAndAZipOfGmlAreRefusedSayingWhy)
{
    const tools::TextTable table = TertiaryTable(k2009Tertiary, ThreeCells());
    WriteTertiaryShapefile(dir.Path(), "L03-a-16_5339", table);
    // With the .dbf removed, only the .shp and the other shapefile parts remain.
    fs::remove(dir / "L03-a-16_5339.dbf");
    // A zip holding nothing but a GML file under its folder.
    WriteBytes(dir / "L03-a-21_5339-jgd2011_GML.zip",
               tools::WriteZip({{"L03-a-21_5339-jgd2011_GML/L03-a-21_5339.gml", "<gml/>"}}));
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"L03-a-16_5339.shp", "シェープファイル「L03-a-16_5339.shp」の属性テーブル（L03-a-16_5339.dbf）がありません。\r"
                              ".shp と同じ場所にある .dbf を、同じ名前のまま使ってください。"},
        {"L03-a-21_5339-jgd2011_GML.zip", "ZIPファイルの中の土地利用3次メッシュは、GML ファイル「L03-a-21_5339.gml」だけです。\r"
                                          "このプログラムはシェープファイル（.shp と .dbf）を読みます。"
                                          "シェープファイルの入ったファイルをダウンロードしてください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform.calls.clear();
        platform.Reply(PathOf(c.name));
        // The bad name is answered first, then the reopened dialog is cancelled, giving the open,
        // warning, open sequence expected below.
        platform.Reply(ScriptedPlatform::Cancel{});
        form.SelectInputFile();
        EXPECT_EQ(platform.calls,
                  (std::vector<PlatformCall>{OpenSource({}),
                                             Warning(PathOf(c.name) + "\r" + QString::fromUtf8(c.why) +
                                                     "\rファイルを指定しなおしてください。"),
                                             OpenSource({})}));
    }
}

TEST_F(TertiaryWindowTest, TheComparisonDialogRefusesAThirdLevelSource)
{
    CompareDialog dialog{&form, platform};
    platform.Reply(PathOf(kZip + ".zip"));
    dialog.ChooseOlder();
    // The open request plus the warning; no second dialog follows.
    ASSERT_EQ(platform.calls.size(), 2U);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[1]),
              Warning("「L03-a-16_5339-jgd_GML.zip」は土地利用3次メッシュのデータです。区画ごとに種類別の面積を持つ"
                      "だけで、どの土地が何に変わったかは分からないため、比べられません。\r"
                      "100 m の区画のデータ（土地利用細分メッシュなど）を選んでください。"));
    // Comparing stays disabled while the older source is refused.
    EXPECT_FALSE(dialog.CmdCompare->isEnabled());
}

TEST(TertiaryCompareCommand, RefusesAThirdLevelSourceSayingWhy)
{
    TempDir dir;
    WriteBytes(dir / (kZip + ".zip"), TertiaryZip(kZip, "L03-a-16_5339", TertiaryTable(k2009Tertiary, ThreeCells())));
    const std::string older = (dir / (kZip + ".zip")).string(), newer = KASUMIDA_SAMPLES "/L03-b-21_5133-jgd2011_GML.zip";
    const std::string output = (dir / "out").string();
    const std::vector<const char*> arguments{"--compare", older.c_str(), newer.c_str(), "--mesh", "5339",
                                             "--output", output.c_str()};
    const CommandLine command = ParseCommandLine(arguments, Language::Japanese);
    // The parse error, if any, is printed to show why the action differs.
    ASSERT_EQ(command.action, CommandLine::Action::Compare) << command.error;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The same message as the dialog's, sent to stderr with the program prefix and \n where the
    // dialog has \r, ending with status 1 and nothing on stdout.
    const int status = RunCompareCommand(command, Language::Japanese);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "kasumida: 「L03-a-16_5339-jgd_GML.zip」は土地利用3次メッシュのデータです。区画ごとに種類別の"
                   "面積を持つだけで、どの土地が何に変わったかは分からないため、比べられません。\n"
                   "100 m の区画のデータ（土地利用細分メッシュなど）を選んでください。\n");
    // Only the zip remains, so no output was written under out.
    EXPECT_EQ(FilesIn(dir.Path()).size(), 1U);
}

}  // namespace
}  // namespace kasumida::testing
