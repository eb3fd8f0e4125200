/*
 * Checks how the program's command line is read and run, from parsed options to files on disk and
 * messages on the error stream. ParseCommandLine turns an argument list into a CommandLine whose
 * action, files, meshes, force flag and error the table tests compare case by case. The fixture
 * tests pass a parsed Compare, Areas or Convert command to its Run function while capturing stdout
 * and stderr, then check the exit status, the listed outputs and the refusal of files that exist.
 * The last fixture moves into a fresh folder so that StartFilePath resolves relative names there,
 * and checks that the window takes or refuses such a file as its Open dialog does.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/read/subdivided_fixture.h"
#include "tests/core/regions/region_fixture.h"
#include "tests/ui/form_support.h"
#include "ui/command_line.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

// Expected tail of the window's refusal warning, which the tests append to the refused path; the
// \r separators are the line breaks these message texts use.
const QString kRefusal = QStringLiteral("\rこのファイル形式はサポートしていません。\rファイルを指定しなおしてください。");

// Each case lists the arguments after the program name, the expected action, the files kept and
// the error text; in every case whose action is not OpenWindow the files stay empty.
TEST(CommandLineTest, OptionsAndFiles)
{
    using Action = CommandLine::Action;
    struct Case {
        std::vector<const char*> arguments;
        Action action;
        std::vector<std::string> files;
        std::string error;
    };
    // The cases fix an order of precedence: an unknown option refuses even beside --help,
    // --version wins over --help, and either wins over a second file, so {"a.lus", "b.lus",
    // "--help"} shows help rather than the extra-operand error. A "--" after an operand still ends
    // the options, so {"", "--"} keeps only the empty name, while a second "--" counts as an
    // operand.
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
        // Each argument is quoted in the trace so that an empty argument shows as '' and a failing
        // case can be told apart.
        std::string shown;
        for (const char* argument : c.arguments)
            shown += std::string(" '") + argument + "'";
        SCOPED_TRACE(shown);
        // The call without a language gives the English messages compared here.
        const CommandLine command = ParseCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action);
        EXPECT_EQ(command.files, c.files);
        EXPECT_EQ(command.error, c.error);
    }
}

TEST(CommandLineTest, CompareTakesTwoSourcesMeshesAndAPrefix)
{
    using Action = CommandLine::Action;
    // A mesh of 0 stands for no --mesh given, which per the case below means every mesh both
    // sources cover. Options may surround --compare's two operands in any order; --output is
    // required and --output-dir refused. A --mesh value must be a first-level code, so '9999'
    // fails despite having four digits, '+533' fails though it has a sign, and an empty value gets
    // its own message.
    const struct {
        std::vector<const char*> arguments;
        Action action;
        int mesh;
        std::string error;
    } cases[] = {
        {{"--compare", "old.dat", "new.zip", "--mesh", "5339", "--output", "out/tokyo"}, Action::Compare, 5339, ""},
        {{"--output", "p", "--mesh", "3036", "--compare", "a.lus", "b.dat"}, Action::Compare, 3036, ""},
        // Every mesh both cover.
        {{"--compare", "a.dat", "b.dat", "--output", "p"}, Action::Compare, 0, ""},
        {{"--compare", "a.dat", "b.dat", "--mesh", "5339"}, Action::Refuse, 0,
         "comparing needs --compare OLD NEW and --output PREFIX, and no other file"},
        {{"--compare", "a.dat", "b.dat", "c.dat", "--mesh", "5339", "--output", "p"}, Action::Refuse, 0,
         "comparing needs --compare OLD NEW and --output PREFIX, and no other file"},
        {{"--compare", "a.dat"}, Action::Refuse, 0, "option '--compare' requires two sources, OLD and NEW"},
        {{"--compare", "a.dat", "b.dat", "--mesh", "5339", "--output", ""}, Action::Refuse, 0,
         "option '--output' requires a name"},
        {{"--compare", "a.dat", "b.dat", "--mesh", "533", "--output", "p"}, Action::Refuse, 0,
         "'533' is not a first-level mesh code of Japan (four digits, such as 5339)"},
        {{"--compare", "a.dat", "b.dat", "--mesh", "9999", "--output", "p"}, Action::Refuse, 0,
         "'9999' is not a first-level mesh code of Japan (four digits, such as 5339)"},
        {{"--compare", "a.dat", "b.dat", "--mesh", "+533", "--output", "p"}, Action::Refuse, 0,
         "'+533' is not a first-level mesh code of Japan (four digits, such as 5339)"},
        {{"--compare", "a.dat", "b.dat", "--mesh", "", "--output", "p"}, Action::Refuse, 0,
         "option '--mesh' requires a CODE"},
        {{"--force", "--compare", "a.dat", "b.dat", "--mesh", "5339", "--output", "p"}, Action::Compare, 5339, ""},
        // --force alone compares nothing.
        {{"--force"}, Action::Refuse, 0, "option '--force' needs --compare, --areas or --convert"},
        {{"--compare", "a", "b", "--output", "p", "--output-dir", "d"}, Action::Refuse, 0,
         "option '--output-dir' is not taken with --compare"},
    };
    for (const auto& c : cases) {
        const CommandLine command = ParseCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action) << c.error;
        EXPECT_EQ(command.mesh, c.mesh);
        EXPECT_EQ(command.error, c.error);
        // In these cases a Compare command carries exactly its two sources, OLD then NEW, and a
        // refused one carries none.
        EXPECT_EQ(command.files.size(), c.action == Action::Compare ? 2U : 0U);
        // force is expected only where --force is the first argument and the parse succeeds, which
        // fits this table because every case giving --force gives it first.
        EXPECT_EQ(command.force, c.arguments.front() == std::string_view("--force") && c.action == Action::Compare);
    }
}

TEST(CommandLineTest, AreasAndConvertTakeSourcesAndMeshes)
{
    using Action = CommandLine::Action;
    // Unlike --compare, these take any number of sources, and an operand before the option counts
    // too, as "a" does in the second case. That case gives --mesh 5339 twice and expects it once,
    // so a repeated mesh is kept only once. --quiet is taken with --areas and --force with
    // --convert, but each action refuses the output option of another, and the three exclude one
    // another.
    const struct {
        std::vector<const char*> arguments;
        Action action;
        std::vector<std::string> files;
        std::vector<int> meshes;
        std::string error;
    } cases[] = {
        {{"--areas", "tokyo", "kanagawa.zip", "--output", "t.csv"}, Action::Areas, {"tokyo", "kanagawa.zip"}, {}, ""},
        {{"a", "--mesh", "5339", "--areas", "--mesh", "5340", "--mesh", "5339", "--output", "t.csv", "--quiet"},
         Action::Areas, {"a"}, {5339, 5340}, ""},
        {{"--convert", "data", "--output-dir", "maps", "--force"}, Action::Convert, {"data"}, {}, ""},
        {{"--areas", "--output", "t.csv"}, Action::Refuse, {}, {},
         "--areas needs at least one SOURCE and --output TABLE"},
        {{"--convert", "a", "--output", "t"}, Action::Refuse, {}, {}, "option '--output' is not taken with --convert"},
        {{"--convert", "a"}, Action::Refuse, {}, {}, "--convert needs at least one SOURCE and --output-dir DIR"},
        {{"--areas", "--convert", "a", "--output", "t"}, Action::Refuse, {}, {},
         "--compare, --areas and --convert cannot be given together"},
        {{"--areas", "a", "--mesh", "12", "--output", "t"}, Action::Refuse, {}, {},
         "'12' is not a first-level mesh code of Japan (four digits, such as 5339)"},
        {{"a", "--quiet"}, Action::Refuse, {}, {}, "option '--quiet' needs --compare, --areas or --convert"},
    };
    for (const auto& c : cases) {
        const CommandLine command = ParseCommandLine(c.arguments);
        EXPECT_EQ(command.action, c.action) << c.error;
        EXPECT_EQ(command.error, c.error);
        // A refused command's files and meshes are left unchecked; only its error is compared.
        if (c.action == Action::Refuse)
            continue;
        EXPECT_EQ(command.files, c.files);
        EXPECT_EQ(command.meshes, c.meshes);
    }
}

TEST(CommandLineTest, MessagesFollowTheLocale)
{
    // LanguageOf reads LC_ALL, then LC_MESSAGES, then LANG, and a null or empty value counts as
    // unset, so the first one set decides. In these cases the ja values give Japanese, while C,
    // C.UTF-8, en_GB and nothing set at all give English.
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language language;
    } cases[] = {
        {nullptr, nullptr, nullptr, Language::English},
        {nullptr, nullptr, "ja_JP.UTF-8", Language::Japanese},
        {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", Language::Japanese},
        {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::English},  // LC_ALL first
        {"", "", "ja_JP.eucJP", Language::Japanese},              // empty is unset
        {"ja", nullptr, nullptr, Language::Japanese},
        {"C.UTF-8", nullptr, nullptr, Language::English},
        {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", Language::English},
    };
    // A failure prints the three values, with - for an unset one.
    for (const auto& c : cases)
        EXPECT_EQ(LanguageOf(c.lcAll, c.lcMessages, c.lang), c.language)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");

    // With Language::Japanese the same refusals come back in Japanese, and the mesh message still
    // quotes the bad value.
    const std::vector<const char*> bogus{"--bogus"};
    EXPECT_EQ(ParseCommandLine(bogus, Language::Japanese).error, "オプション '--bogus' は使えません");
    const std::vector<const char*> badMesh{"--compare", "a", "b", "--mesh", "99", "--output", "p"};
    EXPECT_EQ(ParseCommandLine(badMesh, Language::Japanese).error,
              "'99' は日本の 1 次メッシュコード（5339 のような 4 桁）ではありません");
    // The hint printed after a refusal, with its trailing newline, in each language.
    EXPECT_EQ(TryHelpText(Language::English), "Try 'kasumida --help' for more information.\n");
    EXPECT_EQ(TryHelpText(Language::Japanese), "詳しくは 'kasumida --help' を実行してください。\n");

    // Both usages name every kind of source the program opens.
    for (const Language language : {Language::English, Language::Japanese}) {
        // Checks only that each name appears somewhere in the usage text, not where it appears or
        // how it is described.
        const std::string usage = UsageText(language);
        for (const char* named : {".lus", "L03-18M-13-jgd.dat", "L03-b-21_5339-jgd2011_GML.zip",
                                  "L03-b-u-16_5339-jgd_GML.zip", "L03-a-16_5339-jgd_GML.zip", ".shp", "--compare",
                                  "--areas", "--convert", "--output-dir", "--quiet", "--force", "-map.bmp",
                                  "-legend.bmp", "-table.csv", ".svg", ".bpw", ".aux.xml"})
            EXPECT_NE(usage.find(named), std::string::npos) << named;
    }
}

// The comparison run as the command line runs it, on two downloads of mesh
// 5339, the newer with records its reader passes over.
class CompareCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both surveys use the same four third-level meshes, so the two downloads cover the same
        // ground of mesh 5339.
        const std::vector<std::string> thirdLevel{"4500", "4501", "4510", "4511"};
        std::vector<SubdividedCell> older = PatternedCells("5339", {"1", "5", "7"}, thirdLevel);
        std::vector<SubdividedCell> newer = PatternedCells("5339", {"0100", "0700", "0700"}, thirdLevel);
        // The three extra records each give the newer reader something to pass over: a cell of
        // mesh 5340 in a 5339 file, the unknown code ZZZZ, and a second record for the mesh of
        // newer[7]. TellsWhatTheReadersPassedOver looks for a warning of each kind.
        newer.push_back({"5340450000", "0100"});
        newer.push_back({"5339450200", "ZZZZ"});
        newer.push_back({newer[7].mesh, "0700"});
        WriteBytes(dir / "L03-b-76_5339_GML.zip", SubdividedZip("L03-b-76_5339_GML", older, k1976Fields));
        WriteBytes(dir / "L03-b-21_5339-jgd2011_GML.zip",
                   SubdividedZip("L03-b-21_5339-jgd2011_GML", newer, k2021Fields));
    }

    // Exit status and the text captured from stdout and stderr during one run.
    struct Run {
        int status;
        std::string out;
        std::string err;
    };

    // Parses a full compare of the two downloads for mesh 5339 into the given output, plus any
    // extra arguments such as --force, then runs it with both streams captured. The path strings
    // are locals that live until the run ends, which matters because arguments holds only their
    // c_str pointers.
    Run Compare(const std::string& output, std::vector<const char*> extra = {},
                Language language = Language::English)
    {
        const std::string older = (dir / "L03-b-76_5339_GML.zip").string();
        const std::string newer = (dir / "L03-b-21_5339-jgd2011_GML.zip").string();
        std::vector<const char*> arguments{"--compare", older.c_str(), newer.c_str(), "--mesh", "5339",
                                           "--output", output.c_str()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const CommandLine command = ParseCommandLine(arguments, language);
        // Parsing happens before the capture starts, so a refused parse reports its error in the
        // failure message rather than in the captured text.
        EXPECT_EQ(command.action, CommandLine::Action::Compare) << command.error;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = RunCompareCommand(command, language);
        std::string out = ::testing::internal::GetCapturedStdout();
        return {status, std::move(out), ::testing::internal::GetCapturedStderr()};
    }

    // The stdout of a successful compare: the map, legend and table paths for prefix, one per line
    // in that order.
    std::string Listed(const fs::path& prefix) const
    {
        return prefix.string() + "-map.bmp\n" + prefix.string() + "-legend.bmp\n" + prefix.string() + "-table.csv\n";
    }

    TempDir dir;
};

TEST_F(CompareCommandTest, NamesThePrefixAFileOrAFolderGives)
{
    // A file name drops a known ending, whatever its case and including the whole -table.csv
    // suffix, so res.csv gives res, pic.BMP gives pic and again-table.csv gives again. A name with
    // no such ending is itself the prefix. A folder, marked by a trailing slash or by already
    // existing, gets the proposed name 比較-5339-1976-2021 inside it, built from the mesh and the
    // two survey years.
    const struct {
        std::string output;
        fs::path prefix;
    } cases[] = {
        {(dir / "res.csv").string(), dir / "res"},
        {(dir / "pic.BMP").string(), dir / "pic"},
        {(dir / "again-table.csv").string(), dir / "again"},
        {(dir / "plain").string(), dir / "plain"},
        {(dir / "new").string() + "/", dir / "new" / "比較-5339-1976-2021"},
        {(dir / "existing").string(), dir / "existing" / "比較-5339-1976-2021"},
    };
    // Both folders exist before the runs; "existing" is given without a trailing slash, so only
    // its existence marks it as a folder.
    fs::create_directory(dir / "new");
    fs::create_directory(dir / "existing");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const Run run = Compare(c.output);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, Listed(c.prefix));
        // Checks the files themselves, not just the listing on stdout.
        for (const char* ending : {"-map.bmp", "-legend.bmp", "-table.csv"})
            EXPECT_TRUE(fs::is_regular_file(c.prefix.string() + ending)) << ending;
    }
    // Nothing else was written: no "res.csv-table.csv", no "new/-map.bmp";
    // beside each map, its world file and CRS.
    EXPECT_EQ(FilesIn(dir.Path()).size(), 2 + 5 * 4 + 2U) << ::testing::PrintToString(FilesIn(dir.Path()));
}

TEST_F(CompareCommandTest, TellsWhatTheReadersPassedOver)
{
    // No folder named 5339 exists, so the output is a plain prefix in dir.
    const Run run = Compare((dir / "5339").string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Listed(dir / "5339"));
    const std::string prefix = "kasumida: warning: 「L03-b-21_5339-jgd2011_GML.zip」：";
    std::vector<std::string> lines;
    // Splits stderr at each newline; any text after the final newline is not collected.
    for (std::size_t start = 0, end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(run.err.substr(start, end - start));
    // At least three lines, one for each record SetUp added to the newer download, each prefixed
    // with the program name, the warning word and the file the reader passed the record over in.
    ASSERT_GE(lines.size(), 3U) << run.err;
    for (const std::string& line : lines)
        EXPECT_TRUE(line.starts_with(prefix)) << line;
    for (const char* told : {"5339 のものでない", "ZZZZ", "重なっています"})
        EXPECT_NE(run.err.find(told), std::string::npos) << told << " in " << run.err;
    // The table carries them too.
    EXPECT_NE(ReadBytes(dir / "5339-table.csv").find("読み込みの注意"), std::string::npos);

    // In Japanese, only the command line's own word changes.
    const Run japanese = Compare((dir / "ja").string(), {}, Language::Japanese);
    // Only the warning word changes; the file-name prefix and the reader's own messages stay the
    // same.
    EXPECT_TRUE(japanese.err.starts_with("kasumida: 注意：「L03-b-21_5339-jgd2011_GML.zip」：")) << japanese.err;
}

TEST_F(CompareCommandTest, RefusesFilesThatExistUnlessForced)
{
    // A first run writes the full set. Then the legend is removed and the table and map are cut
    // short, so that any file a refused run touched would show.
    ASSERT_EQ(Compare((dir / "5339").string()).status, 0);
    const fs::path map = dir / "5339-map.bmp", legend = dir / "5339-legend.bmp", table = dir / "5339-table.csv";
    fs::remove(legend);
    fs::resize_file(table, 3);
    fs::resize_file(map, 5);

    // The world file and the CRS file beside the map count as outputs too, and are refused along
    // with the others.
    const fs::path world = dir / "5339-map.bpw", crs = dir / "5339-map.bmp.aux.xml";
    // 5339.csv gives the same prefix as before, since its .csv ending is dropped. The legend is
    // not listed because it no longer exists, and the files are named in the order map, world
    // file, CRS, table.
    const Run refused = Compare((dir / "5339.csv").string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "kasumida: '" + map.string() + "' already exists\nkasumida: '" + world.string() +
                               "' already exists\nkasumida: '" + crs.string() + "' already exists\nkasumida: '" +
                               table.string() + "' already exists\nkasumida: nothing written; --force replaces files that exist\n");
    // Refusal is all or nothing: even the missing legend is not written, and the files cut short
    // keep their sizes.
    EXPECT_FALSE(fs::exists(legend)) << "nothing written";
    EXPECT_EQ(fs::file_size(table), 3U);
    EXPECT_EQ(fs::file_size(map), 5U);

    // The Japanese refusal quotes names in 「」 and ends with its own hint.
    const Run japanese = Compare((dir / "5339").string(), {}, Language::Japanese);
    EXPECT_EQ(japanese.status, 1);
    EXPECT_EQ(japanese.err, "kasumida: 「" + map.string() + "」はすでにあります\nkasumida: 「" + world.string() +
                                "」はすでにあります\nkasumida: 「" + crs.string() + "」はすでにあります\nkasumida: 「" +
                                table.string() +
                                "」はすでにあります\nkasumida: 何も書き出していません。すでにあるファイルを置き換えるには "
                                "--force を付けてください\n");

    // --force rewrites every output, the removed legend included, and the map returns to its full
    // size.
    const Run forced = Compare((dir / "5339").string(), {"--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, Listed(dir / "5339"));
    EXPECT_GT(fs::file_size(table), 3U);
    EXPECT_EQ(fs::file_size(map), 54U + 800U * 800U * 3U);
    EXPECT_TRUE(fs::exists(legend));
}

// The commands over a region's folders, as the command line runs them: two
// surveys of meshes 5339 and 5340.
class RegionCommandTest : public ::testing::Test {
protected:
    // WriteRegion lays out the 1976 and 2021 survey folders that the tests below name through
    // Path.
    void SetUp() override { WriteRegion(dir); }

    struct Run {
        int status;
        std::string out;
        std::string err;
    };

    // Parses the arguments and dispatches on the action to the Areas, Convert or Compare runner,
    // capturing both streams only around the run. The strings are taken by value, so their c_str
    // pointers stay valid for the whole call.
    Run Command(std::vector<std::string> arguments, Language language = Language::English)
    {
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(argument.c_str());
        const CommandLine command = ParseCommandLine(pointers, language);
        EXPECT_NE(command.action, CommandLine::Action::Refuse) << command.error;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = command.action == CommandLine::Action::Areas     ? RunAreasCommand(command, language)
                           : command.action == CommandLine::Action::Convert ? RunConvertCommand(command, language)
                                                                            : RunCompareCommand(command, language);
        std::string out = ::testing::internal::GetCapturedStdout();
        return {status, std::move(out), ::testing::internal::GetCapturedStderr()};
    }

    // An absolute path under dir, in the form the commands print their outputs.
    std::string Path(std::string_view name) const { return (dir / name).string(); }

    TempDir dir;
};

TEST_F(RegionCommandTest, AreasNameADamagedFileAndStillSumTheRest)
{
    // Adds a file that starts with the ZIP signature and continues with junk, so it is picked up
    // as a source of the 2021 folder but cannot be read.
    WriteBytes(dir / "2021" / "L03-b-21_5440-jgd2011_GML.zip", std::string("PK\x03\x04") + std::string(200, 'x'));
    const Run run = Command({"--areas", Path("1976"), Path("2021"), "--output", Path("areas.csv")});
    // The damaged source makes the status 1, yet the table and its SVG picture are still written
    // and listed.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Path("areas.csv") + "\n" + Path("areas.svg") + "\n");
    EXPECT_EQ(run.err, "kasumida: " + Path("2021/L03-b-21_5440-jgd2011_GML.zip") +
                           ": ZIPファイルが壊れているため、読み込めません。\n");
    // The first three bytes of the table are dropped before parsing.
    const auto rows = ParseCsv(std::string_view(ReadBytes(dir / "areas.csv")).substr(3));
    EXPECT_EQ(rows.size(), 7U);
    EXPECT_TRUE(ReadBytes(dir / "areas.svg").starts_with("<?xml"));

    // Asked for one mesh, and a mesh no file holds.
    const Run one = Command({"--areas", dir.Path().string(), "--mesh", "5340", "--mesh", "5441", "--output",
                             Path("one.csv")});
    // Passing dir itself reads both survey folders and the damaged file again, hence status 1.
    // Mesh 5441 only draws a warning, and the table for mesh 5340 alone has fewer rows.
    EXPECT_EQ(one.status, 1) << "the damaged file is named again";
    EXPECT_NE(one.err.find("kasumida: warning: no source holds first-level mesh 5441\n"), std::string::npos) << one.err;
    EXPECT_EQ(ParseCsv(std::string_view(ReadBytes(dir / "one.csv")).substr(3)).size(), 5U);

    // The table and its picture are not replaced without --force.
    const Run again = Command({"--areas", Path("1976"), "--output", Path("areas.csv")});
    // Both outputs already exist, so nothing is written and the table still has the rows of the
    // first run.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "kasumida: '" + Path("areas.csv") + "' already exists\nkasumida: '" + Path("areas.svg") +
                             "' already exists\nkasumida: nothing written; --force replaces files that exist\n");
    EXPECT_EQ(ParseCsv(std::string_view(ReadBytes(dir / "areas.csv")).substr(3)).size(), 7U);
}

TEST_F(RegionCommandTest, ConvertListsEachFileWrittenAndKeepsThoseThatExist)
{
    // The sources are given 2021 first; the listing in this run puts the four mesh bitmaps first
    // and the two survey legends after them.
    const Run run = Command({"--convert", Path("2021"), Path("1976"), "--output-dir", Path("maps")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string maps = Path("maps") + "/";
    EXPECT_EQ(run.out, maps + "L03-b-21_5339.bmp\n" + maps + "L03-b-21_5340.bmp\n" + maps + "L03-b-76_5339.bmp\n" +
                           maps + "L03-b-76_5340.bmp\n" + maps + "L03-b-21-凡例.bmp\n" + maps + "L03-b-76-凡例.bmp\n");

    // Unlike compare and areas, convert keeps each file that exists and goes on. Each kept file
    // gets its own line, the count of kept files closes stderr, and with nothing new written
    // stdout stays empty.
    const Run again = Command({"--convert", Path("2021"), "--output-dir", Path("maps")});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("kasumida: '" + maps + "L03-b-21_5339.bpw' already exists; kept\n"), std::string::npos)
        << again.err;
    EXPECT_TRUE(again.err.ends_with("kasumida: 7 files that exist were kept; --force replaces them\n")) << again.err;
    // With --force and --mesh 5340, only that mesh's bitmap and the survey's legend are rewritten
    // and listed.
    const Run forced = Command({"--convert", Path("2021"), "--output-dir", Path("maps"), "--mesh", "5340", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, maps + "L03-b-21_5340.bmp\n" + maps + "L03-b-21-凡例.bmp\n");
}

TEST_F(RegionCommandTest, CompareOfFoldersNamesAMeshOnlyOneSideCovers)
{
    // Adds a 5440 download to the 2021 folder only, so one mesh is covered by just one side.
    WriteRegionZip(dir / "2021", kRegion2021, 5440);
    const Run run = Command({"--compare", Path("1976"), Path("2021"), "--output", Path("region")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Path("region-map.bmp") + "\n" + Path("region-legend.bmp") + "\n" + Path("region-table.csv") + "\n");
    // The uncovered mesh only draws a warning: the status stays 0, and the map holds the two
    // shared meshes side by side, twice one mesh wide.
    EXPECT_EQ(run.err, "kasumida: warning: 「1976」には 1 次メッシュ 5440 のデータがないため、比較できません。\n");
    EXPECT_EQ(DecodeImage(dir / "region-map.bmp").size(), QSize(2 * kMeshCells, kMeshCells));

    // Into a folder, under the name the window proposes for the meshes.
    fs::create_directory(dir / "out");
    // An existing folder as output gets the name the comparison dialog proposes, which for two
    // meshes names the first one and how many others follow it.
    const Run named = Command({"--compare", Path("1976"), Path("2021"), "--mesh", "5339", "--mesh", "5340",
                               "--output", Path("out")});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(named.out.starts_with(Path("out/比較-5339ほか1-1976-2021-map.bmp\n"))) << named.out;
}

// Runs with the current folder set to a fresh folder, and back.
class StartFileTest : public WindowTest {
protected:
    // Moves into the fixture's temporary folder, so relative arguments resolve inside it.
    void SetUp() override { fs::current_path(dir.Path()); }
    void TearDown() override
    {
        // The old folder is restored before the base class's own tear-down runs.
        fs::current_path(previous_);
        WindowTest::TearDown();
    }

private:
    // Taken when the fixture is built, which is before SetUp changes the current folder.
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
    // StartFilePath makes each argument absolute against the current folder and removes . and ..
    // steps. It keeps the case of the name and does not check that the file exists.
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
        // chopped(4) drops the four characters of the .lus ending, so here/kyushu.lus gives
        // here/kyushu.bmp and data/KYUSHU.LUS gives data/KYUSHU.bmp.
        EXPECT_EQ(script.calls, (std::vector<PlatformCall>{SaveBitmap(path.chopped(4) + ".bmp")}));
        EXPECT_TRUE(script.ScriptUsedUp());
    }
}

TEST_F(StartFileTest, ARefusedNameIsWarnedAboutAsInTheOpenDialog)
{
    // kyushu.Lus is refused although KYUSHU.LUS is taken above; the empty argument and - are
    // refused too, yet each still becomes an absolute path.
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
        // The start file gives just that warning, identical to the dialog's, and leaves the window
        // with no source.
        EXPECT_FALSE(window.AcceptSourceFile(path));
        EXPECT_EQ(script.calls, (std::vector<PlatformCall>{Warning(path + kRefusal)}));
        EXPECT_EQ(script.calls.front(), dialogScript.calls[1]);
        EXPECT_EQ(StateOf(window), (WindowState{{}, {}, true, false}));
        EXPECT_EQ(EnabledCommands(window), kNothingToConvert);
    }
}

TEST_F(StartFileTest, ARefusedNameKeepsTheChosenFiles)
{
    // With a source and a destination already chosen, a refused start file leaves both, and the
    // ready state, as they were. It adds only the warning for the name made absolute against the
    // current folder.
    ChooseFiles(PathOf("kyushu.lus"), PathOf("map.bmp"));
    EXPECT_FALSE(form.AcceptSourceFile(StartFilePath("shikoku.Lus")));
    EXPECT_EQ(StateOf(form), (WindowState{PathOf("kyushu.lus"), PathOf("map.bmp"), false, false}));
    EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
    EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{Warning(QPath(fs::current_path() / "shikoku.Lus") + kRefusal)}));
}

}  // namespace
}  // namespace kasumida::testing
