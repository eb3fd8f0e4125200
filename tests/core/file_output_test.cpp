/*
 * Checks WriteFileReplacing, which writes a whole file in place of an existing one. The tests
 * judge the result from outside. They read back the content, check the permission bits, check
 * whether a link survives, and list the folder, which must hold only the expected names so that
 * nothing extra is left behind. Failures are caught as Error and compared with the full message of
 * file name and cause. Tests that need another user or a resource limit run in a forked child
 * through InChild, so neither the identity change nor the limit reaches the test process.
 */
#include "core/file_output.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <vector>

#include "core/error.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Contains a zero byte, so a write that stops at the first zero shows up as a short file.
const std::vector<std::uint8_t> kNew = {'n', 'e', 'w', '\0', 'b', 'y', 't', 'e', 's'};

std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted, because directory_iterator guarantees no order.
    std::sort(names.begin(), names.end());
    return names;
}

// Returns an empty string when the save succeeded.
std::string SaveError(const fs::path& path)
{
    try {
        WriteFileReplacing(path, kNew);
    } catch (const Error& error) {
        return error.what();
    }
    return {};
}

// Runs body in a child process and returns its exit status; as root the
// child first drops to an ordinary user, so that permission bits count.
int InChild(bool asOrdinaryUser, const std::function<int()>& body)
{
    // The child gets a copy of the parent's memory, so body can use captured locals. It leaves
    // through _exit, so exit handlers and static destructors do not run a second time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (asOrdinaryUser && ::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            // The group is changed first, because once setuid has given up root, setgid would no
            // longer be allowed. Exit status 99 marks a failure to drop privileges.
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
                ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal reports 128 plus the signal number, so it can never read as 0,
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FileOutput, ReplacesContentAndKeepsPermissions)
{
    TempDir dir;
    const fs::path path = dir / "map.bmp";
    WriteBytes(path, "old");
    // Mode 0640 rather than a default, so the test can see the replacement keep it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    WriteFileReplacing(path, kNew);
    EXPECT_EQ(ReadBytes(path), std::string(kNew.begin(), kNew.end()));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only the original name may remain; any extra entry, such as a leftover temporary file, fails
    // the test.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"map.bmp"});
}

TEST(FileOutput, NewFileGetsTheUsualPermissions)
{
    TempDir dir;
    // 0666 masked by 027 gives 0640, the mode expected below; the previous umask is restored at
    // once so other tests keep theirs.
    const mode_t previous = ::umask(027);
    WriteFileReplacing(dir / "new.bmp", kNew);
    ::umask(previous);
    EXPECT_EQ(fs::status(dir / "new.bmp").permissions(), fs::perms(0640));
}

TEST(FileOutput, SavingThroughALinkReplacesItsTarget)
{
    TempDir dir;
    WriteBytes(dir / "target.bmp", "old");
    fs::create_symlink("target.bmp", dir / "link.bmp");
    WriteFileReplacing(dir / "link.bmp", kNew);
    // The link itself must stay a link while its target receives the new bytes.
    EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
    EXPECT_EQ(ReadBytes(dir / "target.bmp").size(), kNew.size());
}

TEST(FileOutput, FailuresNameTheFileAndCauseAndLeaveNothingBehind)
{
    TempDir dir;
    // A folder carrying the file's name, so saving to that name must fail rather than replace the
    // folder.
    fs::create_directory(dir / "folder.bmp");
    const struct {
        const char* name;
        fs::path path;
        const char* cause;
    } cases[] = {
        {"missing folder", dir / "nowhere" / "map.bmp", "フォルダまたはファイルが見つかりません。"},
        {"a folder of that name", dir / "folder.bmp", "同じ名前のフォルダがあります。"},
        {"a device", "/dev/null", "通常のファイルではありません。"},
    };
    for (const auto& c : cases) {
        const std::string message = SaveError(c.path);
        EXPECT_EQ(message, "ファイル「" + PathText(c.path) + "」を保存できません。\r" + c.cause) << c.name;
    }
    // After all three failures the folder holds only what the test made, and folder.bmp is still
    // empty, so no failed save wrote anything.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"folder.bmp"});
    EXPECT_TRUE(fs::is_empty(dir / "folder.bmp"));
}

TEST(FileOutput, RefusesAFileTheUserMayNotWrite)
{
    TempDir dir;
    // The folder is writable by everyone, so any refusal must come from the file's own read-only
    // bits.
    fs::permissions(dir.Path(), fs::perms::all);  // the folder itself is writable
    const fs::path path = dir / "locked.bmp";
    WriteBytes(path, "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Runs as nobody when the tests run as root, because root would bypass the permission bits.
    const int status = InChild(true, [&] {
        const std::string message = SaveError(path);
        return message == "ファイル「" + PathText(path) + "」を保存できません。\rアクセスが拒否されました。" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // The file keeps its old content, and the check below shows no other file was created.
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"locked.bmp"});
}

TEST(FileOutput, DiskFillingUpKeepsTheOldFile)
{
    TempDir dir;
    const fs::path path = dir / "map.bmp";
    WriteBytes(path, "old");
    // 1 MiB of data, far beyond the 4096-byte limit the child sets.
    const std::vector<std::uint8_t> large(1 << 20, 7);

    // A file-size limit makes the write fail part-way, as a full disk would.
    const int status = InChild(false, [&] {
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which would kill the child; with the signal
        // ignored, the write fails with EFBIG instead, and that error gets the disk-space cause.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFileReplacing(path, large);
        } catch (const Error& error) {
            return std::string(error.what()).ends_with("\rディスクの空き容量が足りません。") ? 0 : 1;
        }
        // Status 2 means the write did not fail at all.
        return 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"map.bmp"});
}

}  // namespace
}  // namespace kasumida
