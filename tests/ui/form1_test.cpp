/*
 * Drives the main window Form1 against a scripted platform that answers its file dialogs, message
 * boxes and help calls and records them in platform.calls, so each test compares the recorded
 * calls and the window's state with what it expects. Answers are queued with Reply and Answer
 * before a command runs. Callbacks on atEventPoint, whileDialog and whileBox look at the window
 * while a job or dialog is in progress. The tests cover layout and menus, choosing source and
 * destination, converting a .lus file into an 800 by 800 map, failures and exits during a job, and
 * the legend. Written files are read back from dir and checked pixel by pixel.
 */
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "core/error.h"
#include "tests/ui/form_support.h"
#include "tests/ui/modal_driver.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

// Two records chosen so that a flipped, mirrored or misplaced map shows:
// a paddy block in the middle and, in the south-west corner, a sea row at the
// bottom under nine rows of arterial transport land.
const std::string kTwoRecords = Record("53394501", RepeatField("01", 100)) +
                                Record("53390000", RepeatField("15", 10) + RepeatField("09", 90));

// The checks run in order, so for x 0–9 the sea row y == 799 is tested before the band y >= 790:
// (0, 799) is blue, (0, 795) is magenta, and (10, 799) falls through to black. The block x
// 510–519, y 390–399 is one 10 by 10 square.
Rgb ExpectedMapPixel(int x, int y)
{
    if (x >= 510 && x <= 519 && y >= 390 && y <= 399)
        return {127, 255, 0};
    if (x <= 9 && y == 799)
        return {0, 0, 255};
    if (x <= 9 && y >= 790)
        return {255, 0, 255};
    return kBlack;
}

// Adds nothing to WindowTest; the tests use the form, platform and dir it provides.
class Form1Test : public WindowTest {};

// --- The window -----------------------------------------------------------

TEST_F(Form1Test, StartsIdleWithNothingChosen)
{
    // The first two fields are the source and destination names, empty here; the third is true
    // whenever the destination proposal still follows the source, as the destination tests show.
    EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));
    EXPECT_EQ(EnabledCommands(form), kNothingToConvert);
    EXPECT_EQ(form.LabelStatus->text(), QString());
    EXPECT_EQ(form.LandUseColor[5], (Rgb{0, 128, 0}));
    EXPECT_EQ(form.LandUseColor[13], (Rgb{0, 255, 255}));
    // These sizes match the 800 by 800 map and the 200 by 300 legend decoded from the written
    // files further down.
    EXPECT_EQ(form.PicMappingArea.Width(), 800);
    EXPECT_EQ(form.PicMappingArea.Height(), 800);
    EXPECT_EQ(form.PicLegend.Width(), 200);
    EXPECT_EQ(form.PicLegend.Height(), 300);
    // Building the window asks the platform for nothing.
    EXPECT_TRUE(platform.calls.empty());
}

TEST_F(Form1Test, LayoutAsDesigned)
{
    struct Control {
        QWidget* widget;
        QString caption;
        QRect geometry;
    };
    // Buttons answer with their text; every other control in the table is read as a TextLabel.
    const auto caption = [](QWidget* w) {
        if (auto* button = qobject_cast<QPushButton*>(w))
            return button->text();
        return static_cast<TextLabel*>(w)->text();
    };
    const Control controls[] = {
        {form.Label3, "変換元ファイル", {16, 32, 121, 17}},
        {form.CmdInputFile, "...", {136, 24, 33, 33}},
        {form.LabelInputFile, "", {184, 32, 313, 41}},
        {form.Label4, "変換先ファイル", {16, 80, 121, 17}},
        {form.CmdOutputFile, "...", {136, 72, 33, 33}},
        {form.LabelOutputFile, "", {184, 80, 313, 41}},
        {form.CmdConvStart, "変換開始", {16, 144, 145, 33}},
        {form.CmdLegend, "凡例出力...", {184, 144, 145, 33}},
        {form.CmdVerInfo, "バージョン情報...", {352, 144, 145, 33}},
        {form.LabelStatus, "", {16, 200, 481, 25}},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(caption(control.widget).toStdString());
        EXPECT_EQ(control.widget->parentWidget(), form.centralWidget());
        EXPECT_EQ(caption(control.widget), control.caption);
        EXPECT_EQ(control.widget->geometry(), control.geometry);
        EXPECT_FALSE(control.widget->autoFillBackground());
        // The caption fits its control: buttons lose a frame of 2 pixels a side.
        const QFontMetrics metrics(control.widget->font());
        // Example: CmdInputFile is 33 pixels wide, leaving 29 for "...", while the labels keep
        // their full width.
        const int room = control.geometry.width() - (qobject_cast<QPushButton*>(control.widget) ? 4 : 0);
        EXPECT_LE(metrics.horizontalAdvance(control.caption), room);
        EXPECT_LE(metrics.tightBoundingRect(control.caption).height(), control.geometry.height());
        // The caption's width and height are only checked against the font the control really has,
        // so the font must also be at least 17 pixels.
        EXPECT_GE(control.widget->font().pixelSize(), 17);
    }

    EXPECT_EQ(form.windowTitle(), QString("Kasumida（霞田）"));
    EXPECT_EQ(form.centralWidget()->size(), QSize(513, 226));
    form.show();
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.size(), form.minimumSize());
    EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    const QRect screen = form.screen()->availableGeometry();
    // Centred before the window frame is known, so within a frame's width.
    const QPoint offCentre = form.frameGeometry().center() - screen.center();
    EXPECT_LE(std::abs(offCentre.x()), 4);
    EXPECT_LE(std::abs(offCentre.y()), 4);

    // Focus and Tab order can only be checked once the window is exposed and active.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(Activate(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.CmdInputFile);
    ChooseFiles(PathOf("a.lus"), PathOf("a.bmp"));  // lets CmdConvStart take the focus too
    std::vector<QWidget*> order;
    // Records the focus before each of the five Tab presses; after the fifth the focus must be
    // back on CmdInputFile, so the order wraps around.
    for (int i = 0; i < 5; ++i) {
        order.push_back(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<QWidget*>{form.CmdInputFile, form.CmdOutputFile, form.CmdConvStart, form.CmdLegend,
                                            form.CmdVerInfo}));
    EXPECT_EQ(QApplication::focusWidget(), form.CmdInputFile);
}

TEST_F(Form1Test, MenusAsDesigned)
{
    struct Item {
        QAction* action;
        QString caption;  // empty for a separator
        QString shortcut;
    };
    EXPECT_EQ(form.mnuFile->title(), QString("ﾌｧｲﾙ(&F)"));
    EXPECT_EQ(form.mnuHelp->title(), QString("ﾍﾙﾌﾟ(&H)"));
    const Item fileItems[] = {
        {form.mnuFileItem[1], "変換元ﾌｧｲﾙ(&O)...", "Ctrl+O"}, {form.mnuFileItem[2], "変換先ﾌｧｲﾙ(&S)...", "Ctrl+S"},
        {form.mnuFileItem[3], "", ""},  {form.mnuFileItem[4], "変換開始(&C)", "Ctrl+C"},
        {form.mnuFileItem[5], "", ""},  {form.mnuFileItem[6], "凡例出力(&L)...", ""},
        {form.mnuFileCompare, "調査の比較(&D)...", ""}, {form.mnuFileAreas, "面積集計(&A)...", ""},
        {form.mnuFileItem[7], "", ""},  {form.mnuFileItem[8], "終了(&X)", "Ctrl+Q"},
    };
    const Item helpItems[] = {
        {form.mnuHelpItem[1], "Kasumida ﾍﾙﾌﾟ(&H)", ""},
        {form.mnuHelpItem[2], "", ""},
        {form.mnuHelpItem[3], "ﾊﾞｰｼﾞｮﾝ情報(&A)...", ""},
    };
    // An ASSERT inside the lambda returns only from the lambda, so a wrong item count skips that
    // menu's items but still lets the other menu be checked.
    const auto check = [](QMenu* menu, std::span<const Item> items) {
        ASSERT_EQ(menu->actions().size(), static_cast<qsizetype>(items.size()));
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(menu->actions()[static_cast<qsizetype>(i)], items[i].action);
            // An item is a separator exactly when its expected caption is empty.
            EXPECT_EQ(items[i].action->isSeparator(), items[i].caption.isEmpty());
            EXPECT_EQ(items[i].action->text(), items[i].caption);
            EXPECT_EQ(items[i].action->shortcut(), QKeySequence(items[i].shortcut));
        }
    };
    check(form.mnuFile, fileItems);
    check(form.mnuHelp, helpItems);
}

TEST_F(Form1Test, MenuItemsAndButtonsStartTheirCommands)
{
    const QString legendProposal = QStringLiteral("LUS-凡例.bmp");
    // A cancel is queued before each command that opens a file dialog; the help and version
    // commands open none and need no answer.
    platform.Reply(ScriptedPlatform::Cancel{});
    form.mnuFileItem[1]->trigger();
    platform.Reply(ScriptedPlatform::Cancel{});
    form.CmdInputFile->click();
    platform.Reply(ScriptedPlatform::Cancel{});
    form.mnuFileItem[2]->trigger();
    platform.Reply(ScriptedPlatform::Cancel{});
    form.CmdOutputFile->click();
    platform.Reply(ScriptedPlatform::Cancel{});
    form.mnuFileItem[6]->trigger();
    platform.Reply(ScriptedPlatform::Cancel{});
    form.CmdLegend->click();
    form.mnuHelpItem[1]->trigger();
    form.mnuHelpItem[3]->trigger();
    form.CmdVerInfo->click();
    // The separators' click handlers are called directly, since separators cannot be triggered
    // from the menu; they must add no call.
    for (int separator : {3, 5, 7})
        form.mnuFileItem_Click(separator);
    form.mnuHelpItem_Click(2);

    const MessageBoxRequest version = {MsgIcon::Information, MsgButtons::Ok, MsgAnswer::Ok, "バージョン情報",
                                    "Kasumida（霞田）\r"
                                    "\r"
                                    "1/10細分区画土地利用データ(FD版)→ビットマップ(BMP) データコンバータ\r"
                                    "Version 0.84\r"
                                    "\r"
                                    "作者: Kasumida 開発チーム\r"
                                    "\r"
                                    "本プログラムの著作権は Kasumida 開発チームが保有しています。\r"
                                    "Qt © The Qt Company Ltd. (GNU LGPL v3 のもとで使用しています)"};
    // Each menu item and its button produce the same call. With nothing chosen the source and
    // destination proposals are empty, while the legend's proposal is fixed. Only help item 1
    // calls help; item 3 and CmdVerInfo each show the version box.
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{
                                  OpenSource(""), OpenSource(""), SaveBitmap(""), SaveBitmap(""),
                                  SaveBitmap(legendProposal), SaveBitmap(legendProposal),
                                  HelpCall{"Kasumida.hlp", 3}, version, version}));
    // The help file and command stay on CommonDialog1 after the help call.
    EXPECT_EQ(form.CommonDialog1.HelpFile, QString("Kasumida.hlp"));
    EXPECT_EQ(form.CommonDialog1.HelpCommand, 3);
    EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));
    EXPECT_EQ(EnabledCommands(form), kNothingToConvert);

    // The window is shown first so that hiding it through item 8 can be seen.
    form.show();
    form.mnuFileItem[8]->trigger();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(Form1Test, ShortcutsWorkOnlyWhileTheirCommandIsEnabled)
{
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(Activate(&form));
    // Sends Ctrl plus the key to the window, where the shortcuts are bound.
    const auto press = [this](Qt::Key key) { QTest::keyClick(&form, key, Qt::ControlModifier); };

    press(Qt::Key_C);  // nothing chosen yet: converting is disabled
    EXPECT_TRUE(platform.calls.empty());

    // gone.lus is accepted without being opened, and its destination proposal is gone.bmp; only
    // Ctrl+C then finds that the source is missing.
    platform.Reply(PathOf("gone.lus"));
    press(Qt::Key_O);
    platform.Reply(PathOf("out.bmp"));
    press(Qt::Key_S);
    press(Qt::Key_C);  // the source does not exist
    EXPECT_EQ(platform.calls,
              (std::vector<PlatformCall>{
                  OpenSource(""), SaveBitmap(PathOf("gone.bmp")),
                  Warning(PathOf("gone.lus") +
                          "\r\r土地利用データファイルが見つかりません。ファイル名を再指定してください。")}));

    // While the legend's dialog is up, the file and convert shortcuts do nothing.
    platform.calls.clear();
    // Runs while the legend's save dialog is open, and clears itself first so it runs once. Its
    // three shortcuts must add no calls, leaving only the legend's dialog recorded.
    platform.whileDialog = [&] {
        EXPECT_EQ(EnabledCommands(form), kBusy);
        platform.whileDialog = nullptr;
        for (Qt::Key key : {Qt::Key_O, Qt::Key_S, Qt::Key_C})
            press(key);
    };
    platform.Reply(ScriptedPlatform::Cancel{});
    form.CmdLegend->click();
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{SaveBitmap("LUS-凡例.bmp")}));

    // Ctrl+Q works outside a job and closes the window.
    press(Qt::Key_Q);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(Form1Test, F1OpensTheHelp)
{
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(Activate(&form));
    // F1 is sent to whichever widget has the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{HelpCall{"Kasumida.hlp", 3}}));
}

// --- Choosing the source ------------------------------------------------------

TEST_F(Form1Test, SourceMustEndInLusOrLUS)
{
    // All lower case and all upper case are both taken.
    for (const char* name : {"kyushu.lus", "KYUSHU.LUS"}) {
        platform.Reply(PathOf(name));
        form.SelectInputFile();
        EXPECT_EQ(StateOf(form), (WindowState{PathOf(name), {}, true, false})) << name;
    }
    EXPECT_EQ(EnabledCommands(form), kNothingToConvert);
    platform.calls.clear();

    // Every refusal warns and reopens the dialog on the last accepted name.
    const QString accepted = PathOf("KYUSHU.LUS");
    // Mixed case, another extension, .lus not at the end, no dot, and a shortened extension are
    // all refused.
    const char* refused[] = {"a.Lus", "a.lUS", "a.txt", "a.lus.bmp", "lus", "a.lu"};
    std::vector<PlatformCall> expected;
    // All replies are queued first and consumed by the single SelectInputFile call below: each
    // refusal warns and reopens the dialog within that one call, until the final cancel.
    for (const char* name : refused) {
        platform.Reply(PathOf(name));
        expected.push_back(OpenSource(accepted));
        expected.push_back(Warning(PathOf(name) + "\rこのファイル形式はサポートしていません。\rファイルを指定しなおしてください。"));
    }
    platform.Reply(ScriptedPlatform::Cancel{});
    expected.push_back(OpenSource(accepted));
    form.SelectInputFile();
    EXPECT_EQ(platform.calls, expected);
    EXPECT_EQ(StateOf(form), (WindowState{accepted, {}, true, false}));
}

// A name in a folder that does not exist is still accepted, because choosing the source never
// opens it.
TEST_F(Form1Test, SourceIsNotOpenedWhenChosen)
{
    platform.Reply(PathOf("no-such-folder/kyushu.lus"));
    form.SelectInputFile();
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("no-such-folder/kyushu.lus"), {}, true, false}));
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{OpenSource("")}));
}

TEST_F(Form1Test, CancelOrDialogFailureKeepsTheState)
{
    ChooseFiles(PathOf("a.lus"), PathOf("out.bmp"));
    const WindowState before = StateOf(form);
    // Each case pairs a command, called through a member pointer, with the dialog call it must
    // make, whose proposal is the name already chosen.
    struct Case {
        void (Form1::*command)();
        DialogCall dialog;
    };
    const Case cases[] = {
        {&Form1::SelectInputFile, OpenSource(PathOf("a.lus"))},
        {&Form1::SelectOutputFile, SaveBitmap(PathOf("out.bmp"))},
        {&Form1::OutputLegend, SaveBitmap("LUS-凡例.bmp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog.proposal.toStdString());
        platform.calls.clear();
        // A cancel adds only the dialog call; a failing dialog adds the call and an error box.
        // Neither changes the names, the commands or the status text.
        platform.Reply(ScriptedPlatform::Cancel{});
        (form.*c.command)();
        platform.Reply(ScriptedPlatform::Fail{"ダイアログを表示できません。"});
        (form.*c.command)();
        EXPECT_EQ(platform.calls,
                  (std::vector<PlatformCall>{c.dialog, c.dialog, ErrorBox("ダイアログを表示できません。")}));
        EXPECT_EQ(StateOf(form), before);
        EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
        EXPECT_EQ(form.LabelStatus->text(), QString());
    }
}

// --- Choosing the destination -------------------------------------------------

TEST_F(Form1Test, DestinationProposalFollowsTheSourceUntilChosen)
{
    platform.Reply(ScriptedPlatform::Cancel{});
    // With no source the destination proposal is empty, as the first expected call shows.
    form.SelectOutputFile();  // nothing chosen yet: an empty proposal

    platform.Reply(PathOf("kyushu.lus"));
    form.SelectInputFile();
    // The name does not exist yet, so no overwrite question is asked and the proposal flag turns
    // false.
    platform.Reply(PathOf("kyushu.bmp"));  // does not exist: taken without a question
    form.SelectOutputFile();
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("kyushu.lus"), PathOf("kyushu.bmp"), false, false}));
    EXPECT_EQ(EnabledCommands(form), kReadyToConvert);

    platform.Reply(ScriptedPlatform::Cancel{});
    form.SelectOutputFile();  // proposes the chosen destination again

    // A new source keeps the destination, but the proposal follows the source again.
    platform.Reply(PathOf("SHIKOKU.LUS"));
    form.SelectInputFile();
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("SHIKOKU.LUS"), PathOf("kyushu.bmp"), true, false}));
    EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
    // The proposal follows the new source: SHIKOKU.LUS gives SHIKOKU.bmp, keeping the stem's case
    // and using a lower case .bmp, as the last expected call shows.
    platform.Reply(PathOf("map"));  // typed without an extension: kept as typed
    form.SelectOutputFile();
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("SHIKOKU.LUS"), PathOf("map"), false, false}));

    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{
                                  SaveBitmap(""), OpenSource(""), SaveBitmap(PathOf("kyushu.bmp")),
                                  SaveBitmap(PathOf("kyushu.bmp")), OpenSource(PathOf("kyushu.lus")),
                                  SaveBitmap(PathOf("SHIKOKU.bmp"))}));
}

TEST_F(Form1Test, OverwriteQuestionDefaultsToNoAndReopensTheDialog)
{
    ChooseFiles(PathOf("a.lus"), PathOf("first.bmp"));
    // One visible file and one starting with a dot both exist before the destination is chosen.
    for (const char* name : {"old.bmp", ".hidden.bmp"})
        WriteBytes(dir / name, "old");

    // No reopens the dialog on the name just chosen; a cancel then keeps the old destination.
    platform.Reply(PathOf("old.bmp"));
    platform.Answer(MsgAnswer::No);
    platform.Reply(ScriptedPlatform::Cancel{});
    form.SelectOutputFile();
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("a.lus"), PathOf("first.bmp"), false, false}));

    // Yes takes the name; a hidden file is asked about like any other.
    platform.Reply(PathOf(".hidden.bmp"));
    platform.Answer(MsgAnswer::Yes);
    form.SelectOutputFile();
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("a.lus"), PathOf(".hidden.bmp"), false, false}));

    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{
                                  SaveBitmap(PathOf("first.bmp")), OverwriteQuestion("変換先ファイル", PathOf("old.bmp")),
                                  SaveBitmap(PathOf("old.bmp")), SaveBitmap(PathOf("first.bmp")),
                                  OverwriteQuestion("変換先ファイル", PathOf(".hidden.bmp"))}));
    // Answering the question never writes the file.
    EXPECT_EQ(ReadBytes(dir / "old.bmp"), "old");
}

TEST_F(Form1Test, AFolderIsNotAskedAbout)
{
    fs::create_directory(dir / "folder.bmp");
    ChooseFiles(PathOf("a.lus"), PathOf("folder.bmp"));
    EXPECT_TRUE(platform.calls.empty());
}

// --- Converting -------------------------------------------------------------------

TEST_F(Form1Test, ConvertsShowingEachMeshCodeThenResets)
{
    // Two records give two event points for converting and one for saving, as the status texts
    // below show.
    WriteBytes(dir / "kyushu.lus", kTwoRecords);
    // A Japanese name typed without an extension is written exactly as typed.
    ChooseFiles(PathOf("kyushu.lus"), PathOf("地図"));

    std::vector<QString> statusTexts;
    // Runs at every event point during the conversion, recording the status text and checking that
    // the window is busy with the wait cursor and that the map is not yet written.
    platform.atEventPoint = [&] {
        statusTexts.push_back(form.LabelStatus->text());
        EXPECT_EQ(EnabledCommands(form), kBusy);
        EXPECT_TRUE(form.IsBusy);
        EXPECT_TRUE(WaitCursorShown());
        EXPECT_FALSE(fs::exists(dir / "地図")) << "written before the last event point";
    };
    // While the completion box is up, the status and cursor are already back, but the names are
    // cleared only after the box closes.
    platform.whileBox = [&](const MessageBoxRequest&) {
        EXPECT_EQ(form.LabelStatus->text(), QString());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(form.InputFileName, PathOf("kyushu.lus")) << "names cleared before the box was closed";
    };
    form.CmdConvStart->click();

    EXPECT_EQ(statusTexts, (std::vector<QString>{"変換中... : 53394501", "変換中... : 53390000",
                                                 "ファイル保存中... :" + PathOf("地図")}));
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{PlainBox(
                                  "変換完了", "変換作業が完了しました。\r\r変換元ファイル　" + PathOf("kyushu.lus") +
                                                  "\r変換先ファイル　" + PathOf("地図"))}));
    EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));
    EXPECT_EQ(EnabledCommands(form), kNothingToConvert);
    EXPECT_EQ(form.LabelStatus->text(), QString());
    // Only the source and the map are in the folder, so no temporary file is left behind.
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<fs::path>{"kyushu.lus", "地図"}));

    const QImage map = DecodeImage(dir / "地図");
    ASSERT_EQ(map.size(), QSize(800, 800));
    // Counts mismatched pixels so that a wrong map fails once rather than for each of 640,000
    // pixels.
    int wrong = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            wrong += PixelOf(map, x, y) != ExpectedMapPixel(x, y);
    EXPECT_EQ(wrong, 0);
    // Spot checks at a corner of the sea row and of the paddy block show which region went wrong
    // when the count does not.
    EXPECT_EQ(PixelOf(map, 0, 799), (Rgb{0, 0, 255}));
    EXPECT_EQ(PixelOf(map, 519, 390), (Rgb{127, 255, 0}));
}

// A .lus file in which no line is a record of a mesh holds no land-use data:
// an all-black map of it would pass for a conversion that worked.
TEST_F(Form1Test, ALusFileWithoutRecordsIsRefusedAndNothingWritten)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.lus", ""},
        {"garbage.lus", "This is not land-use data.\r\nNeither is this line.\r\n"},
        {"blank-lines.lus", "\r\n\r\n\r\n"},
        // Second-level digits 8 and 9 lie outside any first-level mesh.
        {"off-the-map.lus", Record("53398001", RepeatField("01", 100)) + Record("53390900", RepeatField("05", 100)) +
                                Record("53399999", RepeatField("15", 100))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / c.name, c.bytes);
        WriteBytes(dir / "old.bmp", "the old map");
        ChooseFiles(PathOf(c.name), PathOf("old.bmp"));
        // Called directly, since the outcome depends only on the names already chosen.
        form.ConvertToBitmap();
        EXPECT_EQ(platform.calls,
                  (std::vector<PlatformCall>{Warning(PathOf(c.name) +
                                                     "\r\rこのファイルには、変換できる3次メッシュのデータがありません。"
                                                     "\r土地利用データファイルを指定しなおしてください。")}));
        // The warning comes before anything is written, so the old destination keeps its bytes.
        EXPECT_EQ(ReadBytes(dir / "old.bmp"), "the old map");
        EXPECT_EQ(StateOf(form), (WindowState{PathOf(c.name), PathOf("old.bmp"), false, false}));
        EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
        EXPECT_EQ(form.LabelStatus->text(), QString());
    }

    // One record among the garbage is a map, drawn as ever.
    WriteBytes(dir / "one.lus", "garbage\r\n" + Record("53394501", RepeatField("01", 100)));
    ChooseFiles(PathOf("one.lus"), PathOf("one.bmp"));
    form.ConvertToBitmap();
    // A single completion box and no warning show that the garbage line was skipped, not refused.
    ASSERT_EQ(platform.calls.size(), 1u);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[0]).title, QString("変換完了"));
    const QImage map = DecodeImage(dir / "one.bmp");
    ASSERT_EQ(map.size(), QSize(800, 800));
    EXPECT_EQ(PixelOf(map, 510, 399), (Rgb{127, 255, 0}));
    EXPECT_EQ(PixelOf(map, 0, 799), kBlack) << "the garbage line painted black";
    EXPECT_EQ(PixelOf(map, 400, 400), kBlack);
}

TEST_F(Form1Test, FailuresKeepBothNamesAndTheOldDestination)
{
    WriteBytes(dir / "kyushu.lus", kTwoRecords);
    WriteBytes(dir / "old.bmp", "old");
    // eventPoints is how far the job got: source failures stop before the first event point, and
    // destination failures come after three (two records and saving).
    struct Case {
        const char* what;
        QString source;
        QString destination;
        int eventPoints;
        MessageBoxRequest box;
    };
    const Case cases[] = {
        {"source gone", PathOf("gone.lus"), PathOf("old.bmp"), 0,
         Warning(PathOf("gone.lus") + "\r\r土地利用データファイルが見つかりません。ファイル名を再指定してください。")},
        {"source folder gone", PathOf("no-folder/kyushu.lus"), PathOf("old.bmp"), 0,
         ErrorBox(QString::fromStdString(
             DescribeFileError(dir / "no-folder/kyushu.lus", FileAction::Open, ENOENT)))},
        {"destination folder gone", PathOf("kyushu.lus"), PathOf("no-folder/map.bmp"), 3,
         ErrorBox(QString::fromStdString(DescribeFileError(dir / "no-folder/map.bmp", FileAction::Save, ENOENT)))},
        {"destination is a folder", PathOf("kyushu.lus"), PathOf("folder.bmp"), 3,
         ErrorBox(QString::fromStdString(
             DescribeFileError(dir / "folder.bmp", FileAction::Save, EISDIR)))},
    };
    // Created before the loop for the last case, where the destination names a folder.
    fs::create_directory(dir / "folder.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChooseFiles(c.source, c.destination);
        // The counter is reset so each case counts only its own job.
        platform.eventPoints = 0;
        form.ConvertToBitmap();
        EXPECT_EQ(platform.eventPoints, c.eventPoints);
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{c.box}));
        EXPECT_EQ(StateOf(form), (WindowState{c.source, c.destination, false, false}));
        EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
        EXPECT_EQ(form.LabelStatus->text(), QString());
    }
    EXPECT_EQ(ReadBytes(dir / "old.bmp"), "old");
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<fs::path>{"kyushu.lus", "old.bmp", "folder.bmp"}));
}

TEST_F(Form1Test, VersionAndHelpRespondDuringAJobAndNothingElseStarts)
{
    WriteBytes(dir / "kyushu.lus", kTwoRecords);
    ChooseFiles(PathOf("kyushu.lus"), PathOf("map.bmp"));
    // Clears itself so the clicks happen at the first event point only. Of all the commands tried,
    // only the version box and help may answer during the job.
    platform.atEventPoint = [&] {
        platform.atEventPoint = nullptr;
        form.CmdInputFile->click();
        form.CmdOutputFile->click();
        form.CmdConvStart->click();
        form.CmdLegend->click();
        for (std::size_t item : {1u, 2u, 4u, 6u})
            form.mnuFileItem[item]->trigger();
        form.CmdVerInfo->click();
        form.mnuHelpItem[1]->trigger();
    };
    form.ConvertToBitmap();
    // Version, help and then the completion box: the conversion carried on and wrote the map.
    ASSERT_EQ(platform.calls.size(), 3u);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[0]).title, QString("バージョン情報"));
    EXPECT_EQ(platform.calls[1], PlatformCall(HelpCall{"Kasumida.hlp", 3}));
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[2]).title, QString("変換完了"));
    EXPECT_TRUE(fs::exists(dir / "map.bmp"));
}

TEST_F(Form1Test, ExitDuringAJobWritesNothing)
{
    // Four records give event points 1 to 4 for converting and 5 for saving.
    WriteBytes(dir / "kyushu.lus", kTwoRecords + kTwoRecords);
    WriteBytes(dir / "old.bmp", "old");
    const auto item8 = [](Form1& window) { window.mnuFileItem[8]->trigger(); };
    const auto closeWindow = [](Form1& window) { window.close(); };
    struct Case {
        const char* what;
        bool legend;
        int atEventPoint;  // 4 records then saving; 15 class codes then saving
        void (*exit)(Form1&);
    };
    const Case cases[] = {
        {"File item 8 at the first record", false, 1, item8},
        {"window closed at the third record", false, 3, closeWindow},
        {"File item 8 before saving the map", false, 5, item8},
        {"File item 8 while drawing the legend", true, 4, item8},
        {"window closed before saving the legend", true, 16, closeWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own platform and window, because the exit closes the window and the
        // event count must start at zero.
        ScriptedPlatform script;
        Form1 window(script);
        window.show();
        // Both jobs write over old.bmp, as agreed.
        if (!c.legend) {
            script.Reply(PathOf("kyushu.lus"));
            window.SelectInputFile();
        }
        // For a conversion, this reply and answer are used by SelectOutputFile. For the legend
        // they stay queued and are used by OutputLegend, which is why its dialog and question are
        // the expected calls.
        script.Reply(PathOf("old.bmp"));
        script.Answer(MsgAnswer::Yes);
        if (!c.legend)
            window.SelectOutputFile();
        // Exits exactly when the event point count reaches the case's value.
        script.atEventPoint = [&] {
            if (script.eventPoints == c.atEventPoint)
                c.exit(window);
        };
        script.calls.clear();
        if (c.legend)
            window.OutputLegend();
        else
            window.ConvertToBitmap();

        // A count equal to the case's value means no event point came after the exit.
        EXPECT_EQ(script.eventPoints, c.atEventPoint) << "the job went on after the exit";
        const std::vector<PlatformCall> asked =
            c.legend ? std::vector<PlatformCall>{SaveBitmap("LUS-凡例.bmp"),
                                                 OverwriteQuestion("凡例ファイル", PathOf("old.bmp"))}
                     : std::vector<PlatformCall>{};
        EXPECT_EQ(script.calls, asked) << "a message after the exit";
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(ReadBytes(dir / "old.bmp"), "old");
        EXPECT_EQ(FilesIn(dir.Path()), (std::set<fs::path>{"kyushu.lus", "old.bmp"}));
        // The wait cursor is restored even when the job ends through an exit.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Every queued reply and answer must have been used, so no dialog was left unanswered.
        EXPECT_TRUE(script.ScriptUsedUp());
    }
}

// --- The legend -------------------------------------------------------------------

TEST_F(Form1Test, LegendIsWrittenWithoutTouchingTheConversion)
{
    ChooseFiles(PathOf("a.lus"), PathOf("out.bmp"));
    const QString legend = PathOf("LUS-凡例.bmp");
    // The window stays busy while the legend's dialog is open.
    platform.whileDialog = [&] { EXPECT_EQ(EnabledCommands(form), kBusy); };
    std::vector<QString> statusTexts;
    platform.atEventPoint = [&] {
        statusTexts.push_back(form.LabelStatus->text());
        EXPECT_EQ(EnabledCommands(form), kBusy);
        EXPECT_TRUE(WaitCursorShown());
    };
    platform.whileBox = [&](const MessageBoxRequest&) {
        EXPECT_EQ(form.LabelStatus->text(), QString());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    };
    platform.Reply(legend);  // an empty folder: no question
    form.CmdLegend->click();

    // Fifteen event points while drawing, one per class code, and one while saving, sixteen in
    // all, which is the last point the exit test stops at.
    std::vector<QString> expectedTexts(15, "凡例作成中...");
    expectedTexts.push_back("凡例ファイル保存中... :" + legend);
    EXPECT_EQ(statusTexts, expectedTexts);
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{
                                  SaveBitmap("LUS-凡例.bmp"),
                                  PlainBox("凡例出力", "凡例をファイル出力しました。\r\r出力先ファイル　" + legend)}));
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("a.lus"), PathOf("out.bmp"), false, false}));
    EXPECT_EQ(EnabledCommands(form), kReadyToConvert);

    const QImage image = DecodeImage(dir / "LUS-凡例.bmp");
    ASSERT_EQ(image.size(), QSize(200, 300));
    EXPECT_EQ(PixelOf(image, 30, 55), (Rgb{127, 255, 0}));   // first swatch, paddy
    EXPECT_EQ(PixelOf(image, 30, 195), (Rgb{255, 0, 255}));  // eighth swatch, arterial transport land
    EXPECT_EQ(PixelOf(image, 199, 0), kWhite);
    int differing = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 200; ++x)
            differing += PixelOf(image, x, y) != form.PicLegend.Pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(Form1Test, LegendAsksBeforeOverwritingAndCancelsQuietly)
{
    const QString legend = PathOf("LUS-凡例.bmp");
    WriteBytes(dir / "LUS-凡例.bmp", "old");
    // One OutputLegend call consumes all three: No reopens the dialog on the same name, and the
    // cancel ends it without drawing, so there are no event points.
    platform.Reply(legend);
    platform.Answer(MsgAnswer::No);
    platform.Reply(ScriptedPlatform::Cancel{});
    form.OutputLegend();
    EXPECT_EQ(platform.calls,
              (std::vector<PlatformCall>{SaveBitmap("LUS-凡例.bmp"), OverwriteQuestion("凡例ファイル", legend),
                                         SaveBitmap(legend)}));
    EXPECT_EQ(ReadBytes(dir / "LUS-凡例.bmp"), "old");
    // With no source or destination chosen, the legend job leaves nothing to convert.
    EXPECT_EQ(EnabledCommands(form), kNothingToConvert);
    EXPECT_EQ(platform.eventPoints, 0);

    platform.calls.clear();
    platform.Reply(legend);
    platform.Answer(MsgAnswer::Yes);
    form.OutputLegend();
    // The dialog, the overwrite question and the completion box.
    ASSERT_EQ(platform.calls.size(), 3u);
    EXPECT_EQ(std::get<MessageBoxRequest>(platform.calls[2]).title, QString("凡例出力"));
    EXPECT_EQ(DecodeImage(dir / "LUS-凡例.bmp").size(), QSize(200, 300));
}

TEST_F(Form1Test, LegendSaveFailureIsShownOnce)
{
    // The legend's folder does not exist, so saving fails after the drawing.
    const QString legend = PathOf("no-folder/LUS-凡例.bmp");
    platform.Reply(legend);
    form.OutputLegend();
    // A single error box, with no completion box after it.
    EXPECT_EQ(platform.calls,
              (std::vector<PlatformCall>{SaveBitmap("LUS-凡例.bmp"),
                                         ErrorBox(QString::fromStdString(DescribeFileError(
                                             dir / "no-folder/LUS-凡例.bmp", FileAction::Save, ENOENT)))}));
    EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));
    EXPECT_EQ(EnabledCommands(form), kNothingToConvert);
    EXPECT_EQ(form.LabelStatus->text(), QString());
}

}  // namespace
}  // namespace kasumida::testing
