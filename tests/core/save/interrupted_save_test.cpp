/*
 * Two root-only tests run the save program under strace against a fresh temporary root. The first
 * test covers each layout of the destination and each listed system call. For each, it injects
 * SIGKILL at the Nth call of that kind, raising N until the save gets through, and runs the
 * program's recover command after every run. It then checks the destination holds exactly the old
 * or the new bytes, keeps its owner, mode, link count and (with a second name) inode, and that the
 * save left nothing in the maps, state or cache folders. The second test writes a file at the
 * destination while renameat2 is held back, and expects the save to fail without replacing it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/core/test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using testing::EntryState;
using testing::ReadBytes;
using testing::Snapshot;
using testing::TempDir;
using testing::WriteBytes;

// The result of one child run: killed is set only for SIGKILL, and status is -1 whenever the child
// did not exit normally.
struct Ran {
    bool killed = false;
    int status = 0;  // the exit status when not killed
    std::string out;
    std::string err;
};

// Reads until end of file or a read error, then closes fd; end of file comes only once every write
// end is closed, which is why RunProgram closes its own write ends before draining.
std::string Drain(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// Runs a program with the saving folders of root, and waits for it.
Ran RunProgram(const std::vector<std::string>& command, const fs::path& root)
{
    int out[2];
    int err[2];
    // If either pipe cannot be made, no child is started and status is -1.
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        return {false, -1, "", "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        // A sanitizer build's leak check cannot run under strace.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        // The pointers come from command, which outlives execvp; the trailing nullptr ends the
        // list as execvp requires.
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Ran ran;
    ran.err = Drain(err[0]);
    ran.out = Drain(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // strace ends itself with the signal that ended the program it ran.
    ran.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // A child ended by a signal gets -1 here; for example, exit(1) gives 1.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// One arrangement of the destination; what labels the trace, and asNobody runs the save as nobody,
// with the three folders owned by nobody.
struct Layout {
    const char* what;
    bool asNobody;
    bool oldFile;
    bool secondName;   // a hard link beside it, so that it is overwritten in place
    bool sparse;       // the old file is mostly holes
    bool lockedFolder; // nobody's folder that allows no new file: the old bytes are copied to the cache folder
    std::set<std::string> mustBeHit;  // system calls the save makes, each of which must have been interrupted
};

constexpr std::size_t kNewSize = 5000;

// For sparse, 2 << 20 = 2097152 zero bytes with 4096 'o' bytes at offset 1 << 20, which is exactly
// what reading the file built by MakeSparse returns.
std::string OldBytes(bool sparse)
{
    // Longer than the new bytes, so that a file overwritten in place is
    // half new, half old until it is cut to its new length.
    std::string old(sparse ? 2 << 20 : 8000, sparse ? '\0' : 'o');
    if (sparse)
        std::fill_n(old.begin() + (1 << 20), 4096, 'o');
    return old;
}

// The same 'A' + i % 23 pattern the probe's save command writes, so a finished save can be
// recognised byte for byte.
std::string NewBytes()
{
    std::string bytes(kNewSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('A' + i % 23);
    return bytes;
}

// A failed ASSERT here returns only from this function, so callers check HasFatalFailure.
void MakeSparse(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(4096, 'o');
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 1 << 20), ssize_t(data.size()));
    ASSERT_EQ(::ftruncate(fd, 2 << 20), 0);
    ::close(fd);
}

// Bytes that take room on the disk.
off_t Allocated(const fs::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    // st_blocks counts 512-byte units, so a file that kept its holes shows about 4 KiB, far below
    // the 256 KiB bound used below, while a filled one shows about 2 MiB.
    return off_t(status.st_blocks) * 512;
}

// A missing folder gives an empty list, so a state or cache folder that was never created passes
// the emptiness checks.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    }
    return names;
}

// Kills a save at the Nth call of each system call it makes, for N = 1, 2, …
// until the save gets through, and starts the program again after each kill:
// the file is then whole, old or new, keeps its owner, permissions and second
// name, and nothing the save made is left anywhere.
TEST(InterruptedSave, KilledAtAnySystemCallLeavesTheOldOrTheNewFileAndNothingElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "strace and the files of another user need root";
    // std::system returns 0 only when strace -V ran and exited 0.
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is missing: install it (scripts/setup.sh)";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);

    const Layout layouts[] = {
        {"a new file", false, false, false, false, false, {"renameat2", "flock", "openat", "pwrite64"}},
        {"a file replaced by renaming", false, true, false, false, false, {"renameat", "fsync", "fchmod"}},
        {"a file with a second name, overwritten in place", false, true, true, false, false,
         {"pwrite64", "ftruncate", "fsync", "unlinkat"}},
        {"a sparse file with a second name", false, true, true, true, false, {"pwrite64", "ftruncate", "lseek"}},
        {"a file in a folder that allows no new file, its old bytes copied to the cache folder", true, true, false,
         false, true, {"pwrite64", "fsync", "unlinkat"}},
    };
    // A call the save never makes is never hit, so its loop finishes at n = 1.
    const char* calls[] = {"openat", "write", "pwrite64", "fsync", "ftruncate", "fchown", "fchmod",
                           "fsetxattr", "fremovexattr", "flock", "renameat", "renameat2", "rename", "linkat",
                           "unlink", "unlinkat", "lseek", "mkdir", "close"};
    const std::string newBytes = NewBytes();

    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        TempDir root;
        ::chmod(root.Path().c_str(), 0755);
        const fs::path maps = root / "maps";
        const fs::path destination = maps / "map.bmp";
        const std::string oldBytes = OldBytes(layout.sparse);
        // The same number is passed as uid and gid to chown.
        const uid_t user = layout.asNobody ? nobody->pw_uid : 0;
        // Rebuilds the folders from scratch before every run, so each kill starts from identical
        // files.
        const auto arrange = [&] {
            for (const char* folder : {"maps", "state", "cache"}) {
                std::error_code ignored;
                fs::permissions(root / folder, fs::perms::owner_all, ignored);
                fs::remove_all(root / folder);
                fs::create_directory(root / folder);
                ASSERT_EQ(::chown((root / folder).c_str(), user, user), 0);
            }
            if (layout.oldFile) {
                if (layout.sparse)
                    MakeSparse(destination);
                else
                    WriteBytes(destination, oldBytes);
                ASSERT_EQ(::chown(destination.c_str(), user, user), 0);
                ASSERT_EQ(::chmod(destination.c_str(), 0640), 0);
            }
            // The hard link gives the destination a link count of 2, shared with copy.bmp, which
            // the checks after the save compare.
            if (layout.secondName)
                fs::create_hard_link(destination, maps / "copy.bmp");
            // The folder is made read-only last, after its files exist.
            if (layout.lockedFolder)
                ::chmod(maps.c_str(), 0555);
        };

        std::set<std::string> hit;
        for (const char* call : calls) {
            SCOPED_TRACE(call);
            bool finished = false;
            // If the save makes three fsync calls, n = 1..3 are killed and n = 4 runs through; 100
            // bounds a save that never finishes.
            for (int n = 1; n <= 100 && !finished; ++n) {
                SCOPED_TRACE("killed at call " + std::to_string(n));
                arrange();
                // An ASSERT inside arrange returns only from the lambda, so the test stops here
                // instead.
                if (::testing::Test::HasFatalFailure())
                    return;
                // Taken after arrange; for a new file, stat fails and before stays zeroed, but it
                // is only read when oldFile holds.
                struct stat before {};
                ::stat(destination.c_str(), &before);
                const auto entriesBefore = Snapshot(maps);

                // For example, with call fsync and n 3 the injection is
                // inject=fsync:signal=KILL:when=3. -f follows the probe and its children, and -o
                // /dev/null discards the trace.
                std::vector<std::string> save = {"strace", "-f", "-o", "/dev/null", "-e",
                                                 "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(n),
                                                 KASUMIDA_SAVE_PROBE};
                if (layout.asNobody)
                    save.push_back("--as-nobody");
                save.insert(save.end(), {"save", destination.string(), std::to_string(kNewSize)});
                const Ran saved = RunProgram(save, root.Path());
                if (saved.killed) {
                    hit.insert(call);
                    // A copy of a sparse file keeps its holes.
                    for (const fs::path& folder : {maps, root / "cache" / "kasumida"}) {
                        for (const std::string& name : Entries(folder)) {
                            // Only the sparse layout checks that a .bak copy in maps or the cache
                            // kept its holes.
                            if (layout.sparse && name.ends_with(".bak")) {
                                EXPECT_LT(Allocated(folder / name), 256 * 1024) << name;
                            }
                        }
                    }
                } else {
                    // An unkilled save that failed ends the whole test.
                    ASSERT_EQ(saved.status, 0) << "the save failed without being killed: " << saved.err;
                    finished = true;
                }

                // Recovery runs after every save, killed or not, as the same user.
                std::vector<std::string> again = {KASUMIDA_SAVE_PROBE};
                if (layout.asNobody)
                    again.push_back("--as-nobody");
                again.push_back("recover");
                const Ran recovered = RunProgram(again, root.Path());
                ASSERT_EQ(recovered.status, 0) << recovered.err;
                // The probe prints one line per recovered save, so a finished save must leave
                // nothing to recover.
                if (finished) {
                    EXPECT_EQ(recovered.out, "") << "a finished save left a record";
                }

                const bool exists = fs::exists(destination);
                const std::string bytes = exists ? ReadBytes(destination) : "";
                const bool isNew = exists && bytes == newBytes;
                // With no old file, "old" means the destination does not exist.
                const bool isOld = layout.oldFile ? exists && bytes == oldBytes : !exists;
                EXPECT_TRUE(isOld || isNew) << "neither old nor new: " << bytes.size() << " bytes";
                if (finished) {
                    EXPECT_TRUE(isNew);
                }
                if (layout.sparse && isOld) {
                    EXPECT_LT(Allocated(destination), 256 * 1024) << "the holes were filled";
                }
                if (layout.oldFile && exists) {
                    struct stat after {};
                    ::stat(destination.c_str(), &after);
                    // Owner, group, type and permission bits must match the arranged file.
                    EXPECT_EQ((EntryState{after.st_uid, after.st_gid, after.st_mode}),
                              (EntryState{before.st_uid, before.st_gid, before.st_mode}));
                    EXPECT_EQ(after.st_nlink, before.st_nlink);
                    if (layout.secondName) {
                        // Same inode means the file was overwritten in place, and the second name
                        // must show the same bytes.
                        EXPECT_EQ(after.st_ino, before.st_ino);
                        EXPECT_EQ(ReadBytes(maps / "copy.bmp"), bytes);
                    }
                }
                // A new map.bmp was absent before, so it is dropped before comparing the rest of
                // the tree.
                auto entriesAfter = Snapshot(maps);
                if (!layout.oldFile && exists)
                    entriesAfter.erase("map.bmp");
                EXPECT_EQ(entriesAfter, entriesBefore) << "a file of the save was left beside it";
                EXPECT_EQ(Entries(root / "state" / "kasumida"), std::vector<std::string>{}) << "a record was left";
                EXPECT_EQ(Entries(root / "cache" / "kasumida"), std::vector<std::string>{}) << "a copy was left";
                // The first failing step ends the whole test.
                if (::testing::Test::HasFailure())
                    return;  // one failing step says enough
            }
            EXPECT_TRUE(finished) << "the save never got through";
        }
        // Confirms the save really makes each expected call in this layout; otherwise the kills
        // above proved nothing for it.
        for (const std::string& call : layout.mustBeHit)
            EXPECT_TRUE(hit.contains(call)) << "the save was never killed at " << call;
    }
}

}  // namespace
}  // namespace kasumida

namespace kasumida {
namespace {

// Another program makes a file under the chosen name while the new file is
// being written: the save must not replace it, and says why.
TEST(InterruptedSave, AFileMadeMeanwhileUnderTheNameIsNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "strace needs root here";
    TempDir root;
    fs::create_directory(root / "maps");
    const fs::path destination = root / "maps" / "map.bmp";

    // The save waits two seconds before giving the new file its name.
    const pid_t pid = ::fork();
    // The child sets no HOME, and delay_enter is in microseconds: 2000000 holds renameat2 back for
    // two seconds.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::execlp("strace", "strace", "-f", "-o", "/dev/null", "-e", "inject=renameat2:delay_enter=2000000",
                 KASUMIDA_SAVE_PROBE, "save", destination.c_str(), "5000", nullptr);
        ::_exit(127);
    }
    bool temporarySeen = false;
    // Polls every 5 ms, up to 4000 times (about 20 s), for the save's .tmp file in maps.
    for (int wait = 0; wait < 4000 && !temporarySeen; ++wait) {
        for (const auto& entry : fs::directory_iterator(root / "maps"))
            temporarySeen = temporarySeen || entry.path().extension() == ".tmp";
        if (!temporarySeen)
            ::usleep(5000);
    }
    EXPECT_TRUE(temporarySeen);
    // Written while renameat2 is still held back, so the name is taken before the save can rename
    // onto it.
    WriteBytes(destination, "made by another program");
    int status = 0;
    ::waitpid(pid, &status, 0);

    // Exit status 1 is what the probe returns when the save throws kasumida::Error.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the save did not fail";
    EXPECT_EQ(ReadBytes(destination), "made by another program");
    // The .tmp file must be gone, leaving only the other program's file.
    EXPECT_EQ(Entries(root / "maps"), std::vector<std::string>{"map.bmp"});
    EXPECT_EQ(Entries(root / "state" / "kasumida"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kasumida
