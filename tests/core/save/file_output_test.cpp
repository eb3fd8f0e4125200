/*
 * Tests WriteFileReplacing, which saves bytes over a path and reports failures as
 * "ファイル「path」を保存できません。", a "\r" and then a cause. Simple tests run as the current user and check
 * kept permissions, saving through links, failure texts, and that no entry is left behind. Tests
 * that need root give files to other users, then save as nobody in a forked child with
 * XDG_CACHE_HOME and XDG_STATE_HOME set. They compare a Snapshot of the folder before and after,
 * and JournalsLeft appends any leftover save record to the result text, so a leftover fails the
 * comparison. The cases cover ownership, access lists and attributes, writing in place when
 * renaming is impossible, refusing other users' links in shared folders, and files mounted onto
 * the name.
 */
#include "core/save/file_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/error.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using testing::EntryState;
using testing::ReadBytes;
using testing::Snapshot;
using testing::TempDir;
using testing::WriteBytes;

// The embedded NUL makes the checks compare whole byte strings, not C strings that would stop at
// it.
const std::vector<std::uint8_t> kNew = {'n', 'e', 'w', '\0', 'b', 'y', 't', 'e', 's'};

// Sorted, so comparisons do not depend on the order the directory lists its entries.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the failure text, or an empty string when the save succeeded.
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
    // In the child, groups are dropped before the group id and the group id before the user id,
    // because after setuid an ordinary user can no longer change them. Exit code 99 means the
    // child could not become nobody. A child killed by a signal reports 128 plus the signal
    // number.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (asOrdinaryUser && ::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
                ::setuid(nobody->pw_uid) != 0)
                ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FileOutput, ReplacesContentAndKeepsPermissions)
{
    TempDir dir;
    const fs::path path = dir / "map.bmp";
    WriteBytes(path, "old");
    // Mode 0640 on the existing file, which the save must keep exactly.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    WriteFileReplacing(path, kNew);
    EXPECT_EQ(ReadBytes(path), std::string(kNew.begin(), kNew.end()));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only map.bmp remains, so no temporary file was left in the folder.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"map.bmp"});
}

TEST(FileOutput, NewFileGetsTheUsualPermissions)
{
    TempDir dir;
    // Under umask 027, a file created with mode 0666 gets 0666 & ~027 = 0640; the umask is
    // restored right after the save so later tests are unaffected.
    const mode_t previous = ::umask(027);
    WriteFileReplacing(dir / "new.bmp", kNew);
    ::umask(previous);
    EXPECT_EQ(fs::status(dir / "new.bmp").permissions(), fs::perms(0640));
}

TEST(FileOutput, SavingThroughALinkReplacesItsTarget)
{
    TempDir dir;
    WriteBytes(dir / "target.bmp", "old");
    // A relative link; the save must write its target and leave the link itself a link.
    fs::create_symlink("target.bmp", dir / "link.bmp");
    WriteFileReplacing(dir / "link.bmp", kNew);
    EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
    EXPECT_EQ(ReadBytes(dir / "target.bmp").size(), kNew.size());
}

TEST(FileOutput, FailuresNameTheFileAndCauseAndLeaveNothingBehind)
{
    TempDir dir;
    // A folder named like the file to save, to provoke the "same name" cause.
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
    // The failed saves created nothing: no "nowhere" folder, and folder.bmp is still empty.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"folder.bmp"});
    EXPECT_TRUE(fs::is_empty(dir / "folder.bmp"));
}

TEST(FileOutput, RefusesAFileTheUserMayNotWrite)
{
    TempDir dir;
    // The folder is writable, so a new file could be made beside the locked one; the refusal must
    // come from the file's own mode of 0444.
    fs::permissions(dir.Path(), fs::perms::all);  // the folder itself is writable
    const fs::path path = dir / "locked.bmp";
    WriteBytes(path, "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Returns 0 only if the message matches; the child drops to nobody when the tests run as root,
    // so the permission bits apply.
    const int status = InChild(true, [&] {
        const std::string message = SaveError(path);
        return message == "ファイル「" + PathText(path) + "」を保存できません。\rアクセスが拒否されました。" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"locked.bmp"});
}

TEST(FileOutput, DiskFillingUpKeepsTheOldFile)
{
    TempDir dir;
    const fs::path path = dir / "map.bmp";
    WriteBytes(path, "old");
    const std::vector<std::uint8_t> large(1 << 20, 7);

    // A file-size limit makes the write fail part-way, as a full disk would.
    const int status = InChild(false, [&] {
        // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which would kill the child; ignored, the write
        // fails with an error instead, which the save must report as a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes, far below the 1 MiB being written, so the write stops part-way.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFileReplacing(path, large);
        } catch (const Error& error) {
            return std::string(error.what()).ends_with("\rディスクの空き容量が足りません。") ? 0 : 1;
        }
        // 2 means the save went through despite the limit.
        return 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"map.bmp"});
}

// The tests below give files to other users and groups, which only root can;
// the saving itself runs as nobody, an ordinary user in no other group.
constexpr uid_t kOtherUser = 4242;
// Numeric ids that chown accepts even when no account has them.
constexpr gid_t kOtherGroup = 4242;

// Runs body as nobody in a child process and returns what it returned.
std::string AsNobody(const std::function<std::string()>& body)
{
    // The child sends its result string through the pipe. The parent reads until end of file, and
    // returns the text only if the child exited with 0; otherwise it returns a fixed message.
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        const passwd* nobody = ::getpwnam("nobody");
        std::string result = "could not become nobody";
        if (nobody && ::setgroups(0, nullptr) == 0 && ::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0)
            result = body();
        // The whole result must go out in one write; a short write exits with 1, which the parent
        // reports as abnormal.
        const bool sent = ::write(channel[1], result.data(), result.size()) == ssize_t(result.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "the child ended abnormally";
}

// The state folder of the saves made as nobody, outside every folder the
// tests compare before and after.
const fs::path& NobodyState()
{
    // One folder for the whole test run. Mode 0777 lets nobody create its kasumida subfolder, and
    // it lies outside every folder the tests snapshot, so save records never show as changed
    // entries.
    static TempDir state;
    static const bool open = ::chmod(state.Path().c_str(), 0777) == 0;
    EXPECT_TRUE(open);
    return state.Path();
}

// The records of saves left in the state folder: none once a save is over,
// whether it succeeded or failed.
std::string JournalsLeft()
{
    std::string left;
    // Save records are expected under the kasumida subfolder of XDG_STATE_HOME.
    if (fs::exists(NobodyState() / "kasumida")) {
        for (const auto& entry : fs::directory_iterator(NobodyState() / "kasumida"))
            left += " " + entry.path().filename().string();
    }
    // Appended to the failure text, so a leftover record makes the expected string, even an empty
    // one, fail to match.
    return left.empty() ? "" : "; left in the state folder:" + left;
}

// Saves as nobody with the cache folder given; the failure text, or empty.
std::string SaveAsNobody(const fs::path& path, const fs::path& cache, std::optional<rlim_t> sizeLimit = {})
{
    // The variables are set in the child after it became nobody, so this process's environment is
    // untouched.
    return AsNobody([&] {
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        ::setenv("XDG_STATE_HOME", NobodyState().c_str(), 1);
        // The 1 MiB buffer is saved only when a size limit is set, to make the write stop
        // part-way; otherwise kNew is saved.
        const std::vector<std::uint8_t> large(1 << 20, 7);
        if (sizeLimit) {
            // The write stops part-way, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*sizeLimit, *sizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::string failure;
        try {
            WriteFileReplacing(path, sizeLimit ? std::span<const std::uint8_t>(large) : kNew);
        } catch (const Error& error) {
            failure = error.what();
        }
        return failure + JournalsLeft();
    });
}


fs::path MakeFile(const fs::path& path, uid_t owner, gid_t group, mode_t mode)
{
    WriteBytes(path, "old");
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

fs::path MakeFolder(const fs::path& path, uid_t owner, mode_t mode)
{
    fs::create_directory(path);
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

// What a case sets up: the path given to the save, every name that must read kNew afterwards, and
// the entries the save may add.
struct Arranged {
    fs::path save;                     // the name the user saves to
    std::vector<fs::path> showNew;     // the names that must show the new bytes
    std::vector<std::string> created;  // entries the save adds, relative to the folder
};

struct Nobody {
    uid_t user;
    gid_t group;
};

Nobody TheNobodyUser()
{
    const passwd* nobody = ::getpwnam("nobody");
    // Falls back to 65534 when no nobody account is listed.
    return nobody ? Nobody{nobody->pw_uid, nobody->pw_gid} : Nobody{65534, 65534};
}

TEST(FileOutput, ReplacingAFileKeepsEverythingButItsBytes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the test files to other users";
    const Nobody nobody = TheNobodyUser();
    const struct {
        const char* what;
        bool asRoot;
        std::function<Arranged(const fs::path& folder)> arrange;
    } cases[] = {
        {"shared sticky folder, a file of root", false,
         [&](const fs::path& folder) {
             // Nobody may write the root-owned 0666 file, but in a sticky folder may not rename
             // over it or delete it, so the file cannot be replaced by a new one.
             const fs::path shared = MakeFolder(folder / "shared", 0, 01777);
             const fs::path file = MakeFile(shared / "map.bmp", 0, 0, 0666);
             return Arranged{file, {file}, {}};
         }},
        {"shared sticky folder, a file of another user", false,
         [&](const fs::path& folder) {
             const fs::path shared = MakeFolder(folder / "shared", 0, 01777);
             const fs::path file = MakeFile(shared / "map.bmp", kOtherUser, kOtherGroup, 0666);
             return Arranged{file, {file}, {}};
         }},
        {"own file in a group the user is not in, group-writable", false,
         [&](const fs::path& folder) {
             // A file nobody created would get nobody's group; the Snapshot comparison requires
             // group 4242 to be kept.
             const fs::path file = MakeFile(folder / "map.bmp", nobody.user, kOtherGroup, 0664);
             return Arranged{file, {file}, {}};
         }},
        {"file of another user and group, world-writable", false,
         [&](const fs::path& folder) {
             const fs::path file = MakeFile(folder / "map.bmp", kOtherUser, kOtherGroup, 0646);
             return Arranged{file, {file}, {}};
         }},
        {"file with a second name", false,
         [&](const fs::path& folder) {
             const fs::path file = MakeFile(folder / "map.bmp", nobody.user, nobody.group, 0644);
             // Both names must show the new bytes, so the save must not leave the second name on
             // the old bytes.
             fs::create_hard_link(file, folder / "copy.bmp");
             return Arranged{file, {file, folder / "copy.bmp"}, {}};
         }},
        {"chain of links to an existing file in another folder", false,
         [&](const fs::path& folder) {
             const fs::path maps = MakeFolder(folder / "maps", nobody.user, 0755);
             const fs::path target = MakeFile(maps / "target.bmp", nobody.user, nobody.group, 0640);
             fs::create_symlink("target.bmp", maps / "via.bmp");
             // link.bmp leads to maps/via.bmp and then to target.bmp; only the final file gets the
             // new bytes, and both links stay as they were.
             fs::create_symlink("maps/via.bmp", folder / "link.bmp");
             return Arranged{folder / "link.bmp", {target}, {}};
         }},
        {"link to a file that does not exist yet", false,
         [&](const fs::path& folder) {
             MakeFolder(folder / "maps", nobody.user, 0755);
             fs::create_symlink("maps/new.bmp", folder / "link.bmp");
             // The save creates the missing target, the only entry allowed to appear.
             return Arranged{folder / "link.bmp", {folder / "maps/new.bmp"}, {"maps/new.bmp"}};
         }},
        {"own file in a folder that allows no new files", false,
         [&](const fs::path& folder) {
             const fs::path locked = MakeFolder(folder / "locked", nobody.user, 0755);
             const fs::path file = MakeFile(locked / "map.bmp", nobody.user, nobody.group, 0644);
             ::chmod(locked.c_str(), 0555);
             return Arranged{file, {file}, {}};
         }},
        {"root saving a file of another user", true,
         [&](const fs::path& folder) {
             // Mode 02640 includes the set-group-ID bit, which the Snapshot comparison requires to
             // survive the save.
             const fs::path file = MakeFile(folder / "map.bmp", kOtherUser, kOtherGroup, 02640);
             return Arranged{file, {file}, {}};
         }},
    };
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own root-owned 0777 folder, with a private 0700 cache folder for
        // nobody inside it.
        const fs::path folder = MakeFolder(dir / std::to_string(++index), 0, 0777);
        const fs::path cache = MakeFolder(folder / "cache", nobody.user, 0700);
        const Arranged arranged = c.arrange(folder);
        // Taken after the arrangement, so only the save's own effects are compared.
        const auto before = Snapshot(folder);

        std::string failure;
        // The root case saves in this process; the cache variable is removed again so later cases
        // and tests do not see it.
        if (c.asRoot) {
            ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
            failure = SaveError(arranged.save);
            ::unsetenv("XDG_CACHE_HOME");
        } else {
            failure = SaveAsNobody(arranged.save, cache);
        }
        EXPECT_EQ(failure, "");
        for (const fs::path& name : arranged.showNew)
            EXPECT_EQ(ReadBytes(name), std::string(kNew.begin(), kNew.end())) << name;
        auto after = Snapshot(folder);
        for (const std::string& name : arranged.created)
            EXPECT_EQ(after.erase(name), 1u) << name << " was not created";
        EXPECT_EQ(after, before) << "an entry changed, or a temporary file or copy was left";
    }
}

std::map<std::string, std::string> Attributes(const fs::path& path)
{
    std::map<std::string, std::string> attributes;
    // Called once with no buffer to learn the size of the name list, then again to fill it. The
    // names are NUL-separated, and the loop steps past each NUL to the next name.
    std::string names(::listxattr(path.c_str(), nullptr, 0), '\0');
    names.resize(static_cast<std::size_t>(::listxattr(path.c_str(), names.data(), names.size())));
    for (std::size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
        const std::string name = names.c_str() + start;
        // Each value is read the same way: first its size, then its bytes.
        std::string value(static_cast<std::size_t>(::getxattr(path.c_str(), name.c_str(), nullptr, 0)), '\0');
        ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        attributes[name] = value;
    }
    return attributes;
}

TEST(FileOutput, ARenamedFileKeepsItsAccessListAndAttributes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can set up a folder whose default access list names another user";
    const Nobody nobody = TheNobodyUser();
    const struct {
        const char* what;
        const char* onFile;    // setfacl arguments for the file, or none
        const char* onFolder;  // setfacl arguments for the folder, after the file was made
        bool userAttribute;
    } cases[] = {
        {"access list and a user attribute", "-m u:4242:rw,g:4242:r", nullptr, true},
        {"no access list in a folder whose new files get one", nullptr, "-d -m u:4242:rwx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ::chmod(dir.Path().c_str(), 0777);
        const fs::path file = MakeFile(dir / "map.bmp", nobody.user, nobody.group, 0640);
        if (c.onFile) {
            ASSERT_EQ(std::system(("setfacl " + std::string(c.onFile) + " " + file.string()).c_str()), 0);
        }
        if (c.onFolder) {
            ASSERT_EQ(std::system(("setfacl " + std::string(c.onFolder) + " " + dir.Path().string()).c_str()), 0);
        }
        if (c.userAttribute) {
            ASSERT_EQ(::setxattr(file.c_str(), "user.survey", "1976", 4, 0), 0);
        }
        const auto attributes = Attributes(file);
        // Checks the setup itself: the file has an access list exactly when the case put one on
        // it.
        ASSERT_EQ(attributes.contains("system.posix_acl_access"), c.onFile != nullptr);
        struct stat old {};
        ::stat(file.c_str(), &old);

        EXPECT_EQ(SaveAsNobody(file, dir / "cache"), "");
        struct stat now {};
        ::stat(file.c_str(), &now);
        // A new inode shows the file was replaced rather than rewritten; the access list, the
        // attributes, the owner, the group and the mode must still equal the old ones.
        EXPECT_NE(now.st_ino, old.st_ino) << "not replaced by a new file";
        EXPECT_EQ(ReadBytes(file), std::string(kNew.begin(), kNew.end()));
        EXPECT_EQ(Attributes(file), attributes);
        EXPECT_EQ((EntryState{now.st_uid, now.st_gid, now.st_mode}), (EntryState{old.st_uid, old.st_gid, old.st_mode}));
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"map.bmp"});
    }
}

TEST(FileOutput, FailingToWriteInPlaceKeepsTheOldBytesAndLeavesNoCopy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give the test files to other users";
    const Nobody nobody = TheNobodyUser();
    const struct {
        const char* what;
        std::function<fs::path(const fs::path& folder)> arrange;  // returns the file to save to
        // The cache folder given to the save, relative to the case folder. The last case points it
        // at the locked folder, leaving nowhere writable for the old bytes.
        const char* cache;                                        // relative to the folder
        std::optional<rlim_t> sizeLimit;
        const char* cause;
    } cases[] = {
        {"disk fills up, old bytes kept beside it",
         [&](const fs::path& folder) {
             // In the sticky shared folder nobody may add files but may not rename over root's
             // 0666 file, so the save has to write into it.
             return MakeFile(MakeFolder(folder / "shared", 0, 01777) / "map.bmp", 0, 0, 0666);
         },
         "cache", 4096, "ディスクの空き容量が足りません。"},
        {"disk fills up, old bytes kept in the cache folder",
         [&](const fs::path& folder) {
             // The 0555 folder lets nothing be made beside the file, so the cache folder is the
             // only other place for the old bytes.
             const fs::path locked = MakeFolder(folder / "locked", nobody.user, 0755);
             const fs::path file = MakeFile(locked / "map.bmp", nobody.user, nobody.group, 0644);
             ::chmod(locked.c_str(), 0555);
             return file;
         },
         "cache", 4096, "ディスクの空き容量が足りません。"},
        {"no place at all for the old bytes",
         [&](const fs::path& folder) {
             const fs::path locked = MakeFolder(folder / "locked", nobody.user, 0755);
             const fs::path file = MakeFile(locked / "map.bmp", nobody.user, nobody.group, 0644);
             ::chmod(locked.c_str(), 0555);
             return file;
         },
         "locked", std::nullopt, "上書きする前に元の内容を控えておく場所がありません。"},
        {"old bytes the user may not read",
         [&](const fs::path& folder) {
             // Mode 0622 lets nobody write the file but not read its old bytes.
             return MakeFile(MakeFolder(folder / "shared", 0, 01777) / "map.bmp", 0, 0, 0622);
         },
         "cache", std::nullopt, "アクセスが拒否されました。"},
    };
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = MakeFolder(dir / std::to_string(++index), 0, 0777);
        MakeFolder(folder / "cache", nobody.user, 0700);
        const fs::path file = c.arrange(folder);
        const auto before = Snapshot(folder);

        // Each case must fail with its own cause while the file still reads "old" and the folder's
        // entries are unchanged.
        EXPECT_EQ(SaveAsNobody(file, folder / c.cache, c.sizeLimit),
                  "ファイル「" + PathText(file) + "」を保存できません。\r" + c.cause);
        EXPECT_EQ(ReadBytes(file), "old");
        EXPECT_EQ(Snapshot(folder), before) << "an entry changed, or a temporary file or copy was left";
    }
}

}  // namespace
}  // namespace kasumida

namespace kasumida {
namespace {

// The full refusal text for a link the save will not follow; it names the path saved to and the
// link's own path.
std::string LinkRefusal(const fs::path& saved, const fs::path& link)
{
    return "ファイル「" + PathText(saved) + "」を保存できません。\rシンボリックリンク「" + PathText(link) +
           "」は、だれでも書き込める共有フォルダにあるほかのユーザーのリンクなので、たどりません。"
           "別の保存先を指定してください。";
}

bool KernelProtectsLinks()
{
    // Reads the kernel setting; only a value starting with "1" counts as protection switched on.
    return ReadBytes("/proc/sys/fs/protected_symlinks").starts_with("1");
}

// Another user may plant a link in a folder everyone may write, such as /tmp,
// to send the user's save to a file of theirs. Such a link, at the end of the
// path or of a chain of links, is followed only when it is the user's own or
// the folder owner's, exactly where the system's own protection refuses it,
// whether or not that protection is switched on.
TEST(FileOutput, LinksOfOtherUsersInSharedFoldersAreNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can plant links of other users";
    const Nobody nobody = TheNobodyUser();
    struct Planted {
        fs::path save;       // the name the user saves to
        fs::path link;       // the link a refusal names, or empty when the save goes through
        // The file that gets the bytes when the save goes through; refused cases check that the
        // user's file still reads "old".
        fs::path target;     // where the bytes go when the link is followed
    };
    // lchown changes the owner of the link itself, not of what it points to.
    const auto plant = [](const fs::path& link, const char* target, uid_t owner) {
        fs::create_symlink(target, link);
        EXPECT_EQ(::lchown(link.c_str(), owner, owner), 0);
    };
    const struct {
        const char* what;
        std::function<Planted(const fs::path& shared, const fs::path& home)> arrange;
    } cases[] = {
        {"another user's link to an existing file of the user",
         [&](const fs::path& shared, const fs::path& home) {
             plant(shared / "map.bmp", (home / "precious.txt").c_str(), kOtherUser);
             return Planted{shared / "map.bmp", shared / "map.bmp", home / "precious.txt"};
         }},
        {"another user's link to a file that does not exist",
         [&](const fs::path& shared, const fs::path& home) {
             plant(shared / "dangling.bmp", (home / "new.bmp").c_str(), kOtherUser);
             return Planted{shared / "dangling.bmp", shared / "dangling.bmp", home / "new.bmp"};
         }},
        {"another user's link to a folder, on the way, as the system follows it",
         [&](const fs::path& shared, const fs::path& home) {
             plant(shared / "maps", home.c_str(), kOtherUser);
             // A link to a folder met on the way is followed here, so the save creates
             // home/new.bmp.
             return Planted{shared / "maps" / "new.bmp", {}, home / "new.bmp"};
         }},
        {"another user's link at the end of a link to a folder",
         [&](const fs::path& shared, const fs::path& home) {
             plant(shared / "map.bmp", (home / "precious.txt").c_str(), kOtherUser);
             // The user's own link leads into the shared folder, where another user's link ends
             // the path; the refusal names that link by its path in the shared folder.
             plant(home / "shared", shared.c_str(), nobody.user);
             return Planted{home / "shared" / "map.bmp", shared / "map.bmp", home / "precious.txt"};
         }},
        {"the user's own link that leads to another user's link",
         [&](const fs::path& shared, const fs::path& home) {
             plant(shared / "map.bmp", (home / "precious.txt").c_str(), kOtherUser);
             // A relative link of the user's own that ends on another user's link, which is
             // refused all the same.
             plant(home / "go.bmp", "../shared/map.bmp", nobody.user);
             return Planted{home / "go.bmp", shared / "map.bmp", home / "precious.txt"};
         }},
        {"the user's own link",
         [&](const fs::path& shared, const fs::path& home) {
             plant(shared / "map.bmp", (home / "precious.txt").c_str(), nobody.user);
             return Planted{shared / "map.bmp", {}, home / "precious.txt"};
         }},
        {"a link of the shared folder's owner",
         [&](const fs::path& shared, const fs::path& home) {
             // Owner 0 is the shared folder's owner, as MakeFolder made it, so the link is
             // followed.
             plant(shared / "map.bmp", (home / "new.bmp").c_str(), 0);
             return Planted{shared / "map.bmp", {}, home / "new.bmp"};
         }},
        {"another user's link in a folder everyone may write that is not sticky",
         [&](const fs::path& shared, const fs::path& home) {
             ::chmod(shared.c_str(), 0777);
             plant(shared / "map.bmp", (home / "precious.txt").c_str(), kOtherUser);
             return Planted{shared / "map.bmp", {}, home / "precious.txt"};
         }},
        {"another user's link in a sticky folder not everyone may write",
         [&](const fs::path& shared, const fs::path& home) {
             ::chmod(shared.c_str(), 01775);
             plant(shared / "map.bmp", (home / "precious.txt").c_str(), kOtherUser);
             return Planted{shared / "map.bmp", {}, home / "precious.txt"};
         }},
    };
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = MakeFolder(dir / std::to_string(++index), 0, 0755);
        // Root-owned, sticky and writable by everyone, like /tmp; home belongs to nobody and holds
        // the file other users' links aim at.
        const fs::path shared = MakeFolder(folder / "shared", 0, 01777);
        const fs::path home = MakeFolder(folder / "home", nobody.user, 0755);
        MakeFile(home / "precious.txt", nobody.user, nobody.group, 0644);
        MakeFolder(folder / "cache", nobody.user, 0700);
        const Planted arranged = c.arrange(shared, home);
        const auto before = Snapshot(folder);

        const std::string failure = SaveAsNobody(arranged.save, folder / "cache");
        // With the kernel's protection on, opening the same path as nobody must give EACCES
        // exactly for the links the save refuses.
        if (KernelProtectsLinks()) {
            // The system, whose protection is on here, refuses the same links.
            const std::string opened = AsNobody([&] {
                const int fd = ::open(arranged.save.c_str(), O_PATH | O_CLOEXEC);
                return fd < 0 && errno == EACCES ? std::string("refused") : std::string("followed");
            });
            EXPECT_EQ(opened, arranged.link.empty() ? "followed" : "refused");
        }
        // An empty link means the save must go through and the target must hold the new bytes.
        if (arranged.link.empty()) {
            EXPECT_EQ(failure, "");
            EXPECT_EQ(ReadBytes(arranged.target), std::string(kNew.begin(), kNew.end()));
            continue;
        }
        EXPECT_EQ(failure, LinkRefusal(arranged.save, arranged.link));
        // A refused save changes nothing: no file is created and precious.txt keeps its old bytes.
        EXPECT_EQ(Snapshot(folder), before) << "a file was made or changed";
        EXPECT_EQ(ReadBytes(home / "precious.txt"), "old");
    }
}

}  // namespace
}  // namespace kasumida

namespace kasumida {
namespace {

// A file mounted onto the name cannot be renamed over (EBUSY), yet writing
// into it works, as `echo > file` does: the save writes it in place.
TEST(FileOutput, AFileMountedOntoTheNameIsWrittenInPlace)
{
    TempDir dir;
    const fs::path mounted = dir / "elsewhere.bmp";
    const fs::path path = dir / "map.bmp";
    WriteBytes(mounted, "old");
    WriteBytes(path, "hidden");
    // A bind mount needs privileges; without them the test is skipped.
    if (::mount(mounted.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "files cannot be mounted here: " << std::strerror(errno);
    const auto before = Snapshot(dir.Path());
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    const std::string failure = SaveError(path);
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(failure, "");
    EXPECT_EQ(ReadBytes(path), std::string(kNew.begin(), kNew.end()));
    auto after = Snapshot(dir.Path());
    // The cache folder the save may create is left out of the comparison.
    after.erase("cache");
    EXPECT_EQ(after, before) << "a temporary file or copy was left";
    // After unmounting, the mounted file holds the new bytes and the name's own file still reads
    // "hidden", so the save wrote into the mounted file rather than replacing the name.
    EXPECT_EQ(::umount2(path.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(ReadBytes(mounted), std::string(kNew.begin(), kNew.end()));
    EXPECT_EQ(ReadBytes(path), "hidden");
}

}  // namespace
}  // namespace kasumida
