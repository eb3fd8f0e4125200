/*
 * Checks how the window's conversion and legend jobs fail when the destination folder or file
 * cannot be written or the disk fills up: the old file keeps its bytes, one error box is shown,
 * the window stays ready to convert, and no stray file is left. It also checks that broken sources
 * (deleted, unreadable, a folder, a FIFO, an endless device) are refused before any record is
 * read. When the program starts as root, a forked helper keeps root so tests can hand files to
 * root or another group and plant another user's links. Those tests show that converting over such
 * a file changes only its bytes, and that another user's link in a shared sticky folder is
 * refused.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/error.h"
#include "tests/hardening/hardening_support.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

// Two records: 53394501 with every cell "01", and 53390000 with every cell "15".
const std::string kTwoRecords =
    Record("53394501", RepeatField("01", 100)) + Record("53390000", RepeatField("15", 100));

// Turns an error number into the same message text the window's error box shows.
QString Described(const fs::path& path, FileAction action, int errorNumber)
{
    return QString::fromStdString(DescribeFileError(path, action, errorNumber));
}

// Files may grow to a few kilobytes while this lives, so that a write stops
// part-way as on a full disk. The signal that would end the program is
// ignored, so the write fails with EFBIG instead.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, so no write in between can hit the
    // lowered limit with the default, terminating action still in place. Only the soft limit
    // changes: a process that is not root cannot raise the hard limit back once it is lowered.
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limit{bytes, previous_.rlim_max};
        // A constructor cannot use ASSERT, so a failed setrlimit is only recorded.
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Undoes the constructor in reverse order: the limit is restored first, then the signal's
    // handler.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // Not copyable, so the old limit and handler are restored exactly once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

enum class Job { Convert, Legend };

// Names the parameterised instances "Convert" and "Legend" through PrintToStringParamName.
void PrintTo(Job job, std::ostream* out) { *out << (job == Job::Convert ? "Convert" : "Legend"); }

// The owner can list and open the folder but not create, rename or remove anything in it. Group
// and others get nothing.
void LockFolder(const fs::path& destination)
{
    fs::permissions(destination.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
}

// Clears every write bit, leaving read for owner, group and others.
void MakeReadOnly(const fs::path& destination)
{
    fs::permissions(destination, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Sets an environment variable while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied into a string before setenv can overwrite what getenv pointed
        // to.
        if (const char* previous = std::getenv(name))
            previous_ = previous;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is unset again, not left set to some value.
    ~ScopedEnvironment()
    {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is stored, so the name must outlive this object; string literals do.
    const char* name_;
    std::optional<std::string> previous_;
};

// One way the save can fail. arrange is null when the fault is a full disk rather than
// permissions. errorNumber is 0 when cause supplies the message.
struct DestinationFault {
    const char* what;
    const char* destination;  // holds an old file when the fault is set up
    void (*arrange)(const fs::path& destination);
    bool fillDisk;
    int errorNumber;
    const char* cause;  // instead of the error number's
};

// The first case's message depends on the test pointing XDG_CACHE_HOME at the locked folder, so
// there is no cache to hold the old bytes. The full-disk case gets its EFBIG from a 4096-byte file
// size limit.
const DestinationFault kDestinationFaults[] = {
    {"folder not writable, and nowhere else to keep the old bytes", "locked/old.bmp", LockFolder, false, 0,
     "上書きする前に元の内容を控えておく場所がありません。"},
    {"folder not writable, a new file", "locked/new.bmp", LockFolder, false, EACCES, nullptr},
    {"destination file read-only", "old.bmp", MakeReadOnly, false, EACCES, nullptr},
    {"disk fills up while writing", "old.bmp", nullptr, true, EFBIG, nullptr},
};

class DestinationFaults : public WindowTest, public ::testing::WithParamInterface<Job> {};

TEST_P(DestinationFaults, KeepTheOldFileAndShowOneErrorBox)
{
    const Job job = GetParam();
    WriteBytes(dir / "kyushu.lus", kTwoRecords);
    fs::create_directory(dir / "locked");
    // The user's cache folder is no place for the old bytes either.
    const ScopedEnvironment cache("XDG_CACHE_HOME", (dir / "locked").string());
    std::string notRun;
    for (const DestinationFault& fault : kDestinationFaults) {
        SCOPED_TRACE(fault.what);
        // Under root, permission bits do not block anything, so permission faults are skipped and
        // listed. The full-disk case has no arrange step and still runs.
        if (fault.arrange && !PermissionsApply()) {
            notRun += std::string(" ") + fault.what + ";";
            continue;
        }
        const fs::path destination = dir / fault.destination;
        const fs::path folder = destination.parent_path();
        // Destinations named old.* are written with the bytes "old" first; new.bmp does not exist
        // beforehand.
        const bool oldFile = fs::path(fault.destination).stem() == "old";
        if (oldFile)
            WriteBytes(destination, "old");
        if (fault.arrange)
            fault.arrange(destination);
        // The folder's names before the job, compared afterwards to catch a temporary file or copy
        // left behind.
        const std::set<fs::path> before = FilesIn(folder);

        // The names stay as they are through a legend job too.
        const QString dest = QPath(destination);
        // In a legend job, the window keeps map.bmp as its destination; the legend's path comes
        // from the answer to the save dialog.
        ChooseFiles(PathOf("kyushu.lus"), job == Job::Convert ? dest : PathOf("map.bmp"));
        std::vector<PlatformCall> expected;
        {
            // The size limit is lifted when this block ends, before the checks and before the next
            // case writes its files.
            std::optional<FileSizeLimit> full;
            if (fault.fillDisk)
                full.emplace(4096);
            if (job == Job::Convert) {
                form.CmdConvStart->click();
            } else {
                // Queues dest as the save dialog's answer, and, for an existing file, Yes to the
                // overwrite question, in the order the calls are expected.
                platform.Reply(dest);
                expected = {SaveBitmap("LUS-凡例.bmp")};
                if (oldFile) {
                    platform.Answer(MsgAnswer::Yes);
                    expected.push_back(OverwriteQuestion("凡例ファイル", dest));
                }
                form.CmdLegend->click();
            }
        }
        // A fixed cause, when given, replaces the error number's description in the box.
        expected.push_back(ErrorBox(fault.cause ? QString::fromStdString(DescribeFileError(
                                                      destination, FileAction::Save, fault.cause))
                                                : Described(destination, FileAction::Save, fault.errorNumber)));
        EXPECT_EQ(platform.calls, expected);
        // For a conversion this is one event point per record (two) plus one before saving.
        EXPECT_EQ(platform.eventPoints, job == Job::Convert ? 3 : 16) << "not every step ran before the save";
        // Unlike a successful job, a failure keeps both chosen names and does not reset the
        // window.
        EXPECT_EQ(StateOf(form),
                  (WindowState{PathOf("kyushu.lus"), job == Job::Convert ? dest : PathOf("map.bmp"), false, false}));
        EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
        EXPECT_EQ(form.LabelStatus->text(), QString());

        // The folder is made writable again, and the read-only old.bmp made writable, so the next
        // case can rewrite old.bmp and the scratch folder can be cleared.
        fs::permissions(folder, fs::perms::owner_all);
        if (oldFile) {
            EXPECT_EQ(ReadBytes(destination), "old");
            fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_EQ(FilesIn(folder), before) << "a temporary file or a copy was left";
    }
    // The skip comes after the loop, so the cases that could run still report their results.
    if (!notRun.empty())
        GTEST_SKIP() << "running as root, where permission bits do not apply; not run:" << notRun;
}

INSTANTIATE_TEST_SUITE_P(Jobs, DestinationFaults, ::testing::Values(Job::Convert, Job::Legend),
                         ::testing::PrintToStringParamName());

// Each fault is set up after the files were chosen, so the problem only shows when the conversion
// starts. The window must show one box, keep its state, and leave old.bmp and the folder as they
// were.
TEST_F(WindowTest, SourceFaultsAreRefusedAtOnceAndShownOnce)
{
    const QString notFound = QStringLiteral("土地利用データファイルが見つかりません。ファイル名を再指定してください。");
    const auto openError = [](const fs::path& path, const char* cause) {
        return ErrorBox(QString::fromStdString(DescribeFileError(path, FileAction::Open, cause)));
    };
    struct Case {
        const char* what;
        bool needsPermissions;
        const char* source;
        std::function<void(const fs::path&)> arrange;  // after the source was chosen
        MessageBoxRequest box;
    };
    // A FIFO with no writer blocks a plain open for reading under POSIX, and /dev/zero never ends.
    // Each must be refused as not a regular file rather than left waiting or reading forever.
    const Case cases[] = {
        {"source deleted after it was chosen", false, "deleted.lus", [](const fs::path& p) { fs::remove(p); },
         Warning(PathOf("deleted.lus") + "\r\r" + notFound)},
        {"source unreadable", true, "unreadable.lus", [](const fs::path& p) { fs::permissions(p, fs::perms::none); },
         ErrorBox(Described(dir / "unreadable.lus", FileAction::Open, EACCES))},
        {"source a folder", false, "folder.lus",
         [](const fs::path& p) {
             // The source is replaced by a folder of the same name.
             fs::remove(p);
             fs::create_directory(p);
         },
         openError(dir / "folder.lus", "フォルダはデータファイルとして読めません。")},
        {"source a FIFO with no writer", false, "fifo.lus",
         [](const fs::path& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         },
         openError(dir / "fifo.lus", "通常のファイルではありません。")},
        {"source an endless device", false, "zero.lus",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_symlink("/dev/zero", p);
         },
         openError(dir / "zero.lus", "通常のファイルではありません。")},
    };
    // The destination for every case; its bytes must still read "old" after each refusal.
    WriteBytes(dir / "old.bmp", "old");
    std::string notRun;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsPermissions && !PermissionsApply()) {
            notRun += std::string(" ") + c.what + ";";
            continue;
        }
        // The source is written with real records, so only the arranged fault can explain the
        // refusal.
        WriteBytes(dir / c.source, kTwoRecords);
        ChooseFiles(PathOf(c.source), PathOf("old.bmp"));
        c.arrange(dir / c.source);
        const std::set<fs::path> before = FilesIn(dir.Path());

        form.CmdConvStart->click();
        // Zero event points shows the source was refused before its first record.
        EXPECT_EQ(platform.eventPoints, 0) << "a record was read";
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{c.box}));
        EXPECT_EQ(StateOf(form), (WindowState{PathOf(c.source), PathOf("old.bmp"), false, false}));
        EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
        EXPECT_EQ(form.LabelStatus->text(), QString());
        EXPECT_EQ(ReadBytes(dir / "old.bmp"), "old");
        EXPECT_EQ(FilesIn(dir.Path()), before);
    }
    if (!notRun.empty())
        GTEST_SKIP() << "running as root, where permission bits do not apply; not run:" << notRun;
}

// The window tests run as nobody (main() leaves root at once), and nobody
// cannot give a file to another user or to a group it is not in. So before
// main() runs, a helper process is forked that stays root and runs, on
// request, the few steps of setting up and clearing away that need root.
class RootHelper {
public:
    using Step = void (*)(const fs::path&);

    // Forks only when the effective user is root. The pipes are close-on-exec, so tools the tests
    // launch do not inherit them. The child serves requests until the parent's request end closes;
    // _exit keeps it from running the parent's exit handlers and static destructors.
    RootHelper()
    {
        if (::geteuid() != 0)
            return;
        int requests[2];
        int replies[2];
        if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0)
            return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(requests[1]);
            ::close(replies[0]);
            Serve(requests[0], replies[1]);
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(replies[1]);
        // The pipe ends are kept only when the fork succeeded; otherwise requests_ stays -1 and
        // Available is false.
        if (pid > 0) {
            requests_ = requests[1];
            replies_ = replies[0];
        }
    }

    bool Available() const { return requests_ >= 0; }

    // Runs step(path) as root; true when it did not throw.
    bool Run(Step step, const fs::path& path) const
    {
        const std::string& name = path.native();
        const std::uint32_t length = static_cast<std::uint32_t>(name.size());
        char done = 0;
        return Available() && WriteAll(requests_, &step, sizeof step) && WriteAll(requests_, &length, sizeof length) &&
               WriteAll(requests_, name.data(), length) && ReadAll(replies_, &done, 1) && done == 1;
    }

private:
    // A single write call; a short write counts as a failure and is not retried.
    static bool WriteAll(int fd, const void* data, std::size_t size)
    {
        return ::write(fd, data, size) == static_cast<ssize_t>(size);
    }
    // Loops until every byte has arrived. End of file (0) or an error (-1) gives false.
    static bool ReadAll(int fd, void* data, std::size_t size)
    {
        auto* bytes = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = ::read(fd, bytes, size);
            if (got <= 0)
                return false;
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Until the test program ends and its end of the pipe closes. The step is
    // a function of this same program, at the same address after the fork.
    static void Serve(int requests, int replies)
    {
        Step step = nullptr;
        std::uint32_t length = 0;
        while (ReadAll(requests, &step, sizeof step) && ReadAll(requests, &length, sizeof length)) {
            std::string name(length, '\0');
            if (!ReadAll(requests, name.data(), length))
                return;
            char done = 1;
            // Check throws when a system call fails, and std::filesystem calls throw on error, so
            // any failed step replies 0.
            try {
                step(name);
            } catch (...) {
                done = 0;
            }
            if (!WriteAll(replies, &done, 1))
                return;
        }
    }

    // -1 means there is no helper.
    int requests_ = -1;
    int replies_ = -1;
};

// Built at namespace scope, so the fork happens during static initialisation, before main() gives
// up root.
const RootHelper kRootHelper;

constexpr gid_t kOtherGroup = 4242;

void Check(bool succeeded)
{
    if (!succeeded)
        throw std::runtime_error("set-up step failed");
}

// A folder shared by everyone, like /tmp: root's, writable by all, sticky.
void MakeSharedFolder(const fs::path& folder)
{
    fs::create_directory(folder);
    Check(::chmod(folder.c_str(), 01777) == 0);
}

// The user can still write the bytes (0666) but no longer owns the file. In the sticky shared
// folder, the user cannot replace or remove it.
void GiveToRoot(const fs::path& file)
{
    Check(::chown(file.c_str(), 0, 0) == 0 && ::chmod(file.c_str(), 0666) == 0);
}

// Owner -1 leaves the owner unchanged; only the group changes. Mode 0664 lets the group write.
void GiveToOtherGroup(const fs::path& file)
{
    Check(::chown(file.c_str(), static_cast<uid_t>(-1), kOtherGroup) == 0 && ::chmod(file.c_str(), 0664) == 0);
}

// Run through the helper, so root-owned files the user could not remove are cleared too.
void RemoveAll(const fs::path& path) { fs::remove_all(path); }

constexpr uid_t kOtherUser = 4242;

// Another user's links, planted where the user may save: one to a file of
// the user's, one to a name in the user's folder where nothing is yet.
void PlantLink(const fs::path& link, const char* target)
{
    // lchown changes the link itself, not its target, so the link becomes the other user's.
    fs::create_symlink(target, link);
    Check(::lchown(link.c_str(), kOtherUser, kOtherGroup) == 0);
}
// The links sit in folder/shared, so "../home/..." resolves to folder/home.
void PlantLinkToPrecious(const fs::path& link) { PlantLink(link, "../home/precious.bmp"); }
void PlantDanglingLink(const fs::path& link) { PlantLink(link, "../home/new.bmp"); }


// Each case arranges a destination that a save by writing a new file and renaming it over the old
// one would disturb. After conversion, every name in showNew must hold the new map, and the
// folder's snapshot must match except for entries expected to be created.
TEST_F(WindowTest, ConvertingOverAFileKeepsEverythingAboutItButItsBytes)
{
    struct Arranged {
        fs::path destination;          // as chosen in the dialog
        std::vector<fs::path> showNew;  // the names that must show the new map
        std::vector<std::string> created;
    };
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<Arranged(const fs::path& folder)> arrange;
    };
    const auto asRoot = [](RootHelper::Step step, const fs::path& path) { ASSERT_TRUE(kRootHelper.Run(step, path)); };
    const Case cases[] = {
        {"a file of root in a shared sticky folder", true,
         [&](const fs::path& folder) {
             asRoot(MakeSharedFolder, folder / "shared");
             WriteBytes(folder / "shared" / "map.bmp", "old");
             asRoot(GiveToRoot, folder / "shared" / "map.bmp");
             return Arranged{folder / "shared" / "map.bmp", {folder / "shared" / "map.bmp"}, {}};
         }},
        {"an own file in a group the user is not in", true,
         [&](const fs::path& folder) {
             WriteBytes(folder / "map.bmp", "old");
             asRoot(GiveToOtherGroup, folder / "map.bmp");
             return Arranged{folder / "map.bmp", {folder / "map.bmp"}, {}};
         }},
        {"a file with a second name", false,
         [](const fs::path& folder) {
             WriteBytes(folder / "map.bmp", "old");
             // copy.bmp is a second name for the same file, so it must show the new map too. That
             // only happens if the existing file's bytes are rewritten in place.
             fs::create_hard_link(folder / "map.bmp", folder / "copy.bmp");
             return Arranged{folder / "map.bmp", {folder / "map.bmp", folder / "copy.bmp"}, {}};
         }},
        {"a link to a file that does not exist yet", false,
         [](const fs::path& folder) {
             fs::create_directory(folder / "maps");
             // A dangling relative link; the save must create maps/new.bmp through it and leave
             // link.bmp a link.
             fs::create_symlink("maps/new.bmp", folder / "link.bmp");
             return Arranged{folder / "link.bmp", {folder / "maps" / "new.bmp"}, {"maps/new.bmp"}};
         }},
    };
    WriteBytes(dir / "kyushu.lus", kTwoRecords);
    const ScopedEnvironment cache("XDG_CACHE_HOME", (dir / "cache").string());
    std::string notRun;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Numbered before any skip, so each case keeps its own folder number either way.
        const fs::path folder = dir / std::to_string(++index);
        if (c.needsRoot && !kRootHelper.Available()) {
            notRun += std::string(" ") + c.what + ";";
            continue;
        }
        fs::create_directory(folder);
        const Arranged arranged = c.arrange(folder);
        const auto before = Snapshot(folder);

        const QString destination = QPath(arranged.destination);
        ChooseFiles(PathOf("kyushu.lus"), destination);
        form.CmdConvStart->click();
        EXPECT_EQ(platform.calls, (std::vector<PlatformCall>{PlainBox(
                                      "変換完了", "変換作業が完了しました。\r\r変換元ファイル　" + PathOf("kyushu.lus") +
                                                      "\r変換先ファイル　" + destination)}));
        EXPECT_EQ(StateOf(form), (WindowState{QString(), QString(), true, false}));

        for (const fs::path& name : arranged.showNew) {
            const QImage map = DecodeImage(name);
            EXPECT_EQ(map.size(), QSize(800, 800)) << name;
            if (map.size() == QSize(800, 800)) {
                // By the block layout x = 100 * d6 + 10 * d8 + k % 10 and y = 799 - (100 * d5 + 10
                // * d7 + k / 10), cell 0 of 53394501 (d5 4, d6 5, d7 0, d8 1) is (510, 399),
                // painted in paddy's colour from code 01. Cell 0 of 53390000 is (0, 799), painted
                // in sea's colour from code 15.
                EXPECT_EQ(PixelOf(map, 510, 399), (Rgb{127, 255, 0})) << name;
                EXPECT_EQ(PixelOf(map, 0, 799), (Rgb{0, 0, 255})) << name;
            }
        }
        auto after = Snapshot(folder);
        for (const std::string& name : arranged.created)
            EXPECT_EQ(after.erase(name), 1u) << name << " was not created";
        EXPECT_EQ(after, before) << "an entry changed, or a temporary file or copy was left";
        // Root-owned leftovers in the sticky folder can be removed only by the helper.
        if (kRootHelper.Available()) {
            EXPECT_TRUE(kRootHelper.Run(RemoveAll, folder));
        }
    }
    // The cache folder exists only if the save used it. Any old bytes kept there must have been
    // cleared away.
    if (fs::exists(dir / "cache")) {
        EXPECT_TRUE(fs::is_empty(dir / "cache" / "kasumida")) << "a copy of old bytes was left";
    }
    if (!notRun.empty())
        GTEST_SKIP() << "not started as root, so no file could be given to root or another group; not run:" << notRun;
}

// Another user plants a link in a shared sticky folder, such as /tmp, and
// waits for the user to save under that name: the save is refused, naming the
// link, and the file it points to is neither changed nor made.
TEST_F(WindowTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed)
{
    if (!kRootHelper.Available())
        GTEST_SKIP() << "not started as root, so no link of another user can be planted";
    const struct {
        const char* what;
        RootHelper::Step plant;
    } cases[] = {
        {"a link to a file of the user's", PlantLinkToPrecious},
        {"a link to a name where nothing is yet", PlantDanglingLink},
    };
    WriteBytes(dir / "kyushu.lus", kTwoRecords);
    const ScopedEnvironment cache("XDG_CACHE_HOME", (dir / "cache").string());
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / ("links" + std::to_string(++index));
        fs::create_directory(folder);
        fs::create_directory(folder / "home");
        WriteBytes(folder / "home" / "precious.bmp", "precious");
        // The shared folder is root's and sticky, like /tmp, and the link in it belongs to another
        // user.
        ASSERT_TRUE(kRootHelper.Run(MakeSharedFolder, folder / "shared"));
        const fs::path link = folder / "shared" / "map.bmp";
        ASSERT_TRUE(kRootHelper.Run(c.plant, link));
        const auto before = Snapshot(folder);

        ChooseFiles(PathOf("kyushu.lus"), QPath(link));
        form.CmdConvStart->click();
        // Exactly one error box, naming the link itself and asking for another destination.
        EXPECT_EQ(platform.calls,
                  (std::vector<PlatformCall>{ErrorBox(QString::fromStdString(DescribeFileError(
                      link, FileAction::Save,
                      "シンボリックリンク「" + PathText(link) +
                          "」は、だれでも書き込める共有フォルダにあるほかのユーザーのリンクなので、たどりません。"
                          "別の保存先を指定してください。")))}));
        EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
        EXPECT_EQ(ReadBytes(folder / "home" / "precious.bmp"), "precious");
        // Neither home/precious.bmp nor a home/new.bmp made through the dangling link may appear
        // or change.
        EXPECT_EQ(Snapshot(folder), before) << "a file was made or changed";
        EXPECT_TRUE(kRootHelper.Run(RemoveAll, folder));
    }
}

}  // namespace
}  // namespace kasumida::testing
