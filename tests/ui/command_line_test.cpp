#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/form_support.h"
#include "ui/command_line.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

const QString kRefusal = QStringLiteral("\rこのファイル形式はサポートしていません。\rファイルを指定しなおしてください。");

TEST(CommandLineTest, OptionsAndFiles)
{
    using Action = CommandLine::Action;
    struct Case {
        std::vector<const char*> arguments;
        Action action;
        std::vector<std::string> files;
        std::string error;
    };
    const Case cases[] = {
        {{}, Action::OpenWindow, {}, ""},
        {{"kyushu.lus"}, Action::OpenWindow, {"kyushu.lus"}, ""},
        {{"--help"}, Action::ShowHelp, {}, ""},
        {{"--version"}, Action::ShowVersion, {}, ""},
        // An option anywhere counts, as with every GNU program.
        {{"a.lus", "b.lus", "--help"}, Action::ShowHelp, {}, ""},
        {{"a.lus", "--version", "--help"}, Action::ShowVersion, {}, ""},
        {{"--bogus", "--help"}, Action::Refuse, {}, "unrecognized option '--bogus'"},
        {{"-h"}, Action::Refuse, {}, "unrecognized option '-h'"},
        {{"--help=all"}, Action::Refuse, {}, "unrecognized option '--help=all'"},
        // Qt's own options are not taken either: the command line is the program's.
        {{"-platform", "offscreen"}, Action::Refuse, {}, "unrecognized option '-platform'"},
        {{"a.lus", "b.lus"}, Action::Refuse, {}, "extra operand 'b.lus': only one source file can be given"},
        // "--" ends the options; "-" is a name.
        {{"--", "--help"}, Action::OpenWindow, {"--help"}, ""},
        {{"--", "-x.lus"}, Action::OpenWindow, {"-x.lus"}, ""},
        {{"-"}, Action::OpenWindow, {"-"}, ""},
        {{"--", "a.lus", "--"}, Action::Refuse, {}, "extra operand '--': only one source file can be given"},
        {{"", "--"}, Action::OpenWindow, {""}, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments)
            shown += std::string(" '") + argument + "'";
        SCOPED_TRACE(shown);
        const CommandLine command = ParseCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.files, c.files);
        EXPECT_EQ(command.error, c.error);
    }
}

TEST(CommandLineTest, CompareTakesTwoSourcesAMeshAndAPrefix)
{
    using Action = CommandLine::Action;
    const struct {
        std::vector<const char*> arguments;
        Action action;
        int mesh;
        std::string error;
    } cases[] = {
        {{"--compare", "old.dat", "new.zip", "--mesh", "5339", "--output", "out/tokyo"}, Action::Compare, 5339, ""},
        {{"--output", "p", "--mesh", "3036", "--compare", "a.lus", "b.dat"}, Action::Compare, 3036, ""},
        {{"--compare", "a.dat", "b.dat", "--mesh", "5339"}, Action::Refuse, 0,
         "comparing needs --compare OLD NEW, --mesh CODE and --output PREFIX, and no other file"},
        {{"--compare", "a.dat", "b.dat", "c.dat", "--mesh", "5339", "--output", "p"}, Action::Refuse, 0,
         "comparing needs --compare OLD NEW, --mesh CODE and --output PREFIX, and no other file"},
        {{"--compare", "a.dat"}, Action::Refuse, 0, "option '--compare' requires two sources, OLD and NEW"},
        {{"--compare", "a.dat", "b.dat", "--mesh", "5339", "--output", ""}, Action::Refuse, 0,
         "option '--output' requires a PREFIX"},
        {{"--compare", "a.dat", "b.dat", "--mesh", "533", "--output", "p"}, Action::Refuse, 0,
         "'533' is not a first-level mesh code of Japan (four digits, such as 5339)"},
        {{"--compare", "a.dat", "b.dat", "--mesh", "9999", "--output", "p"}, Action::Refuse, 0,
         "'9999' is not a first-level mesh code of Japan (four digits, such as 5339)"},
        {{"--compare", "a.dat", "b.dat", "--mesh", "+533", "--output", "p"}, Action::Refuse, 0,
         "'+533' is not a first-level mesh code of Japan (four digits, such as 5339)"},
    };
    for (const auto& c : cases) {
        const CommandLine command = ParseCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action) << c.error;
        EXPECT_EQ(command.mesh, c.mesh);
        EXPECT_EQ(command.error, c.error);
        EXPECT_EQ(command.files.size(), c.action == Action::Compare ? 2U : 0U);
    }
}

// Runs with the current folder set to a fresh folder, and back.
class StartFileTest : public WindowTest {
protected:
    void SetUp() override { fs::current_path(dir.Path()); }
    void TearDown() override
    {
        fs::current_path(previous_);
        WindowTest::TearDown();
    }

private:
    fs::path previous_ = fs::current_path();
};

TEST_F(StartFileTest, AFileIsTakenAsTheOpenDialogWouldTakeIt)
{
    // The current folder as the system names it.
    const fs::path here = fs::current_path();
    struct Case {
        std::string argument;
        fs::path expected;
    };
    const Case cases[] = {
        {(here / "kyushu.lus").string(), here / "kyushu.lus"},
        {"kyushu.lus", here / "kyushu.lus"},
        {"data/KYUSHU.LUS", here / "data/KYUSHU.LUS"},
        {"./data/../kyushu.lus", here / "kyushu.lus"},
        {"../霞田.lus", here.parent_path() / u8"霞田.lus"},
        {"no-such-folder/kyushu.lus", here / "no-such-folder/kyushu.lus"},  // not tested for existence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        ScriptedPlatform script;
        Form1 window(script);
        EXPECT_TRUE(window.AcceptSourceFile(StartFilePath(c.argument)));
        const QString path = QPath(c.expected);
        EXPECT_EQ(StateOf(window), (WindowState{path, {}, true, false}));
        EXPECT_EQ(EnabledCommands(window), kNothingToConvert);

        // The destination dialog proposes the source's name with ".bmp".
        script.Reply(ScriptedPlatform::Cancel{});
        window.SelectOutputFile();
        EXPECT_EQ(script.calls, (std::vector<PlatformCall>{SaveBitmap(path.chopped(4) + ".bmp")}));
        EXPECT_TRUE(script.ScriptUsedUp());
    }
}

TEST_F(StartFileTest, ARefusedNameIsWarnedAboutAsInTheOpenDialog)
{
    for (const char* argument : {"kyushu.Lus", "kyushu.txt", "lus", "", "-"}) {
        SCOPED_TRACE(argument);
        const QString path = StartFilePath(argument);
        EXPECT_TRUE(QFileInfo(path).isAbsolute());

        // The Open dialog's refusal of the same name, for comparison.
        ScriptedPlatform dialogScript;
        Form1 dialogWindow(dialogScript);
        dialogScript.Reply(path);
        dialogScript.Reply(ScriptedPlatform::Cancel{});
        dialogWindow.SelectInputFile();
        ASSERT_EQ(dialogScript.calls.size(), 3u);

        ScriptedPlatform script;
        Form1 window(script);
        EXPECT_FALSE(window.AcceptSourceFile(path));
        EXPECT_EQ(script.calls, (std::vector<PlatformCall>{Warning(path + kRefusal)}));
        EXPECT_EQ(script.calls.front(), dialogScript.calls[1]);
        EXPECT_EQ(StateOf(window), (WindowState{{}, {}, true, false}));
        EXPECT_EQ(EnabledCommands(window), kNothingToConvert);
    }
}

TEST_F(StartFileTest, ARefusedNameKeepsTheChosenFiles)
{
    ChooseFiles(PathOf("kyushu.lus"), PathOf("map.bmp"));
    EXPECT_FALSE(form.AcceptSourceFile(StartFilePath("shikoku.Lus")));
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("kyushu.lus"), PathOf("map.bmp"), false, false}));
    EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Warning(QPath(fs::current_path() / "shikoku.Lus") + kRefusal)}));
}

}  // namespace
}  // namespace kasumida::testing
