/*
 * Helpers for tests that drive Form1 through a ScriptedPlatform: builders for the message boxes
 * and file dialogs the window is expected to request, snapshots of which commands are enabled and
 * of the window state, and text for land-use record files. The snapshot functions also raise gtest
 * failures when a button disagrees with its menu item or a label disagrees with the stored name,
 * so one comparison checks both. WindowTest owns the platform, the form built on it and a
 * temporary folder, and at teardown requires that the script was used up and no override cursor
 * remains.
 */
#pragma once

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include <QApplication>
#include <QAction>
#include <QFileInfo>
#include <QPushButton>
#include <QString>

#include <gtest/gtest.h>

#include "tests/core/test_support.h"
#include "tests/ui/scripted_platform.h"
#include "ui/form1.h"
#include "ui/text_label.h"

namespace kasumida::testing {

inline QString QPath(const std::filesystem::path& path)
{
    // Converting through UTF-16 carries non-ASCII path parts, such as Japanese folder names, into
    // the QString.
    return QString::fromStdU16String(path.u16string());
}

inline const QString kProgramTitle = QStringLiteral("KASUMIDA（霞田）");
// Description and pattern alternate, separated by '|', and the type given to OpenSource picks a
// pair counting from 1.
inline const QString kSourceFilter = QStringLiteral(
    "土地利用データファイル (*.lus)|*.lus|国土数値情報 ﾀﾞｳﾝﾛｰﾄﾞﾃﾞｰﾀ (*.zip;*.dat;*.shp)|*.zip;*.dat;*.shp|すべてのﾌｧｲﾙ (*.*)|*.*");
inline const QString kBitmapFilter = QStringLiteral("Windows ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp");

inline MessageBoxRequest Warning(const QString& text)
{
    // Ok is both the only button offered and the expected answer.
    return {MsgIcon::Exclamation, MsgButtons::Ok, MsgAnswer::Ok, kProgramTitle, text};
}
inline MessageBoxRequest ErrorBox(const QString& text)
{
    return {MsgIcon::Critical, MsgButtons::Ok, MsgAnswer::Ok, kProgramTitle, text};
}
inline MessageBoxRequest OverwriteQuestion(const QString& title, const QString& path)
{
    // No is the expected answer, and the message lines are split by carriage returns, with an
    // empty line before the question.
    return {MsgIcon::Exclamation, MsgButtons::YesNo, MsgAnswer::No, title,
            path + QStringLiteral("\rこのファイルはすでに存在します。\r\r上書きしますか？")};
}
inline MessageBoxRequest PlainBox(const QString& title, const QString& text)
{
    return {MsgIcon::None, MsgButtons::Ok, MsgAnswer::Ok, title, text};
}
// The Open dialog shows the .lus files first (1) or the downloads (2).
inline DialogCall OpenSource(const QString& proposal, int type = 1)
{
    return {DialogKind::Open, kSourceFilter, proposal, type};
}
inline DialogCall SaveBitmap(const QString& proposal)
{
    return {DialogKind::Save, kBitmapFilter, proposal, 1};
}

// Which of the commands that can be disabled are enabled. Checks on the way
// that each button agrees with its menu item and that exit, help and version
// are enabled.
struct Commands {
    bool inputFile;
    bool outputFile;
    bool convert;
    bool legend;
    // Defaulted equality compares all four flags, and gtest prints a mismatch through the PrintTo
    // below.
    friend bool operator==(const Commands&, const Commands&) = default;
};

inline void PrintTo(const Commands& c, std::ostream* out)
{
    *out << "{input " << c.inputFile << ", output " << c.outputFile << ", convert " << c.convert << ", legend "
         << c.legend << '}';
}

// kNothingToConvert leaves only convert disabled, while kBusy disables all four commands.
inline constexpr Commands kNothingToConvert{true, true, false, true};
inline constexpr Commands kReadyToConvert{true, true, true, true};
inline constexpr Commands kBusy{false, false, false, false};

inline Commands EnabledCommands(const Form1& form)
{
    // Items 1, 2, 4 and 6 of mnuFileItem are the ones paired with the input, output, convert and
    // legend buttons.
    EXPECT_EQ(form.CmdInputFile->isEnabled(), form.mnuFileItem[1]->isEnabled());
    EXPECT_EQ(form.CmdOutputFile->isEnabled(), form.mnuFileItem[2]->isEnabled());
    EXPECT_EQ(form.CmdConvStart->isEnabled(), form.mnuFileItem[4]->isEnabled());
    EXPECT_EQ(form.CmdLegend->isEnabled(), form.mnuFileItem[6]->isEnabled());
    EXPECT_TRUE(form.mnuFileItem[8]->isEnabled());
    EXPECT_TRUE(form.mnuHelpItem[1]->isEnabled());
    EXPECT_TRUE(form.mnuHelpItem[3]->isEnabled());
    EXPECT_TRUE(form.CmdVerInfo->isEnabled());
    // Only the buttons' states are returned, since the menu items were just required to match
    // them.
    return {form.CmdInputFile->isEnabled(), form.CmdOutputFile->isEnabled(), form.CmdConvStart->isEnabled(),
            form.CmdLegend->isEnabled()};
}

// The window state, checked on the way against what the labels show.
struct WindowState {
    QString input;
    QString output;
    bool outputFollowsInput;
    bool busy;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

inline void PrintTo(const WindowState& s, std::ostream* out)
{
    *out << "{input \"" << s.input.toStdString() << "\", output \"" << s.output.toStdString()
         << "\", follows " << s.outputFollowsInput << ", busy " << s.busy << '}';
}

inline WindowState StateOf(const Form1& form)
{
    // A download's label names the chosen mesh after the path.
    if (form.InputMesh == 0) {
        EXPECT_EQ(form.LabelInputFile->text(), form.InputFileName);
    } else {
        EXPECT_EQ(form.LabelInputFile->text(), form.InputFileName + "　（1次メッシュ " + QString::number(form.InputMesh) + "）");
    }
    EXPECT_EQ(form.LabelOutputFile->text(), form.OutputFileName);
    return {form.InputFileName, form.OutputFileName, form.OutputFollowsInput, form.IsBusy};
}

inline bool WaitCursorShown()
{
    // The null check comes first because no override cursor may be set; when one is, only a wait
    // cursor on top counts.
    return QApplication::overrideCursor() != nullptr && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// One land-use record: the mesh code, then 100 two-character cell fields.
inline std::string Record(std::string_view meshCode, std::string_view cells)
{
    // Code and cells are joined with no separator and the record ends in CR LF, so Record("5339",
    // RepeatField("01", 100)) gives 4 + 200 + 2 = 206 characters.
    return std::string(meshCode) + std::string(cells) + "\r\n";
}

inline std::string RepeatField(std::string_view field, int times)
{
    // A count of zero or less gives an empty string.
    std::string fields;
    for (int i = 0; i < times; ++i)
        fields += field;
    return fields;
}

inline std::set<std::filesystem::path> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

// A window on the scripted platform, and a fresh folder to work in.
class WindowTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(platform.ScriptUsedUp()) << "the window asked for fewer dialogs or answers than scripted";
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy pointer was left on";
    }

    QString PathOf(std::string_view name) const { return QPath(dir / name); }

    // Picks source and destination through the commands, agreeing to replace
    // an existing destination, and forgets the calls.
    void ChooseFiles(const QString& source, const QString& destination)
    {
        // Replies are consumed in order, the input path first and then the output path.
        platform.Reply(source);
        form.SelectInputFile();
        platform.Reply(destination);
        // The overwrite question comes only when the destination already exists as a file, so a
        // Yes scripted otherwise would stay unused and fail TearDown.
        if (QFileInfo(destination).isFile())
            platform.Answer(MsgAnswer::Yes);
        form.SelectOutputFile();
        // The output chosen here is expected no longer to follow the input, and the window must
        // not be busy.
        ASSERT_EQ(StateOf(form), (WindowState{source, destination, false, false}));
        // Forgetting the recorded calls and event points lets the test check only what happens
        // after this setup.
        platform.calls.clear();
        platform.eventPoints = 0;
    }

    ScriptedPlatform platform;
    // Declared after platform because members are built in declaration order, so the form gets an
    // already constructed platform.
    Form1 form{platform};
    TempDir dir;
};

}  // namespace kasumida::testing
