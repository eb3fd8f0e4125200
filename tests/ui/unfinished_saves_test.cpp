/*
 * Tests the start-up recovery of saves that were killed while writing. The fixture points
 * XDG_STATE_HOME and XDG_CACHE_HOME into a temporary folder and makes a map file with a
 * hard-linked second name. Each test then forks a child that overwrites the map under a file-size
 * limit, so the kernel kills it part-way and a journal is left in the state folder.
 * ReportUnfinishedSaves then runs with a ScriptedPlatform, and the boxes it logs are the report.
 * The cases are: restoring the old bytes, skipping a journal another process holds locked, and
 * leaving a replaced file alone while keeping its copy.
 */
#include "ui/unfinished_saves.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/save/file_output.h"
#include "tests/core/test_support.h"
#include "tests/ui/scripted_platform.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

// The names are sorted, so comparisons do not depend on directory order. A missing folder gives an
// empty list, because directory_iterator would throw on it.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The program is killed while it overwrites a file that has a second name:
// a file-size limit stops the write part-way with the signal that ends it.
void SaveKilledPartWay(const fs::path& path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // With a 4096-byte limit, the 1 MiB write below (1 << 20 bytes) is stopped after its first
        // 4096 bytes.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The default action of SIGXFSZ ends the process. If the signal were ignored, the write
        // would fail with an error and the child could run on.
        std::signal(SIGXFSZ, SIG_DFL);
        const std::vector<std::uint8_t> large(1 << 20, 'n');
        // _exit leaves the forked child without running destructors or exit handlers it shares
        // with the test process.
        WriteFileReplacing(path, large);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Being ended by SIGXFSZ proves the save neither finished nor returned an error.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not killed";
}

class UnfinishedSaves : public ::testing::Test {
protected:
    // The variables are set before any save, so the journal lands in dir/state/kasumida.
    void SetUp() override
    {
        ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        fs::create_directory(dir / "maps");
        WriteBytes(map, "old bytes");
        // The second name lets the tests check that both names see the old bytes again.
        fs::create_hard_link(map, dir / "maps" / "copy.bmp");
    }
    void TearDown() override
    {
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("XDG_CACHE_HOME");
    }

    TempDir dir;
    // `map` is built from `dir`, so it must stay declared after it.
    const fs::path map = dir / "maps" / "map.bmp";
    ScriptedPlatform platform;
};

TEST_F(UnfinishedSaves, TheNextStartPutsBackTheOldBytesAndSaysSoInOneBox)
{
    SaveKilledPartWay(map);
    // The leading 'n' bytes show the killed write had already reached the file.
    ASSERT_EQ(ReadBytes(map).substr(0, 4096), std::string(4096, 'n')) << "not half-written";

    ReportUnfinishedSaves(platform);
    const MessageBoxRequest box{MsgIcon::Information, MsgButtons::Ok, MsgAnswer::Ok, QStringLiteral("KASUMIDA（霞田）"),
                                QStringLiteral("前回、ファイルの保存中にプログラムが終了しました。保存の続きを次のように片付けました。\r"
                                               "\r"
                                               "ファイル「%1」は、書きかけだったので、保存前の内容に戻しました。\r"
                                               "\r"
                                               "保存の途中で作った一時ファイルと控えは、削除しました。")
                                    .arg(QString::fromStdString(map.string()))};
    // Exactly one box is logged, an Information box with only OK. Its text names the restored
    // file.
    EXPECT_EQ(platform.calls, std::vector<PlatformCall>{box});
    EXPECT_EQ(ReadBytes(map), "old bytes");
    EXPECT_EQ(ReadBytes(dir / "maps" / "copy.bmp"), "old bytes");
    EXPECT_EQ(Entries(dir / "maps"), (std::vector<std::string>{"copy.bmp", "map.bmp"}));
    EXPECT_EQ(Entries(dir / "state" / "kasumida"), std::vector<std::string>{});

    platform.calls.clear();
    // The first run cleared the journals, so a second run finds nothing to report.
    ReportUnfinishedSaves(platform);
    EXPECT_EQ(platform.calls, std::vector<PlatformCall>{}) << "told twice";
}

TEST_F(UnfinishedSaves, ASaveAnotherRunningProgramHoldsIsLeftAlone)
{
    SaveKilledPartWay(map);
    const std::vector<std::string> journals = Entries(dir / "state" / "kasumida");
    ASSERT_EQ(journals.size(), 1u);
    // As the program that is still saving does.
    const int held = ::open((dir / "state" / "kasumida" / journals[0]).c_str(), O_RDWR | O_CLOEXEC);
    // An exclusive flock on the journal stands in for a program that is still saving.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ReportUnfinishedSaves(platform);
    EXPECT_EQ(platform.calls, std::vector<PlatformCall>{});
    EXPECT_EQ(Entries(dir / "state" / "kasumida"), journals);
    EXPECT_NE(ReadBytes(map), "old bytes");

    ::close(held);
    // `calls` is not cleared: the locked run logged nothing, so the one entry comes from this run
    // after the lock was released.
    ReportUnfinishedSaves(platform);
    EXPECT_EQ(platform.calls.size(), 1u);
    EXPECT_EQ(ReadBytes(map), "old bytes");
}

// The file was replaced by another before the program started again: the
// other file is not touched, and the copy of the old bytes stays where the
// warning says.
TEST_F(UnfinishedSaves, AFileReplacedMeanwhileIsLeftAloneAndItsCopyKept)
{
    SaveKilledPartWay(map);
    // Removing the map and writing it again puts a different file under the same path.
    fs::remove(map);
    WriteBytes(map, "another file");

    ReportUnfinishedSaves(platform);
    ASSERT_EQ(platform.calls.size(), 1u);
    const auto& box = std::get<MessageBoxRequest>(platform.calls[0]);
    // The box is an Exclamation box, unlike the Information box of a successful restore.
    EXPECT_EQ(box.icon, MsgIcon::Exclamation);
    EXPECT_EQ(ReadBytes(map), "another file");
    std::vector<std::string> copies;
    for (const std::string& name : Entries(dir / "maps")) {
        // The copy's name is not fixed, so it is found by its .bak suffix.
        if (name.ends_with(".bak"))
            copies.push_back(name);
    }
    ASSERT_EQ(copies.size(), 1u) << "the copy of the old bytes was not kept";
    EXPECT_EQ(ReadBytes(dir / "maps" / copies[0]), "old bytes");
    EXPECT_TRUE(box.text.contains(QStringLiteral("ファイル「%1」は、元に戻せませんでした。\r").arg(QString::fromStdString(map.string()))))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("保存前の内容は「%1」に残してあります。")
                                      .arg(QString::fromStdString((dir / "maps" / copies[0]).string()))))
        << box.text.toStdString();
    // The journal is removed even though the file was not restored.
    EXPECT_EQ(Entries(dir / "state" / "kasumida"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kasumida::testing
