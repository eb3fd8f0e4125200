#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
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

const std::string kTwoRecords =
    Record("53394501", RepeatField("01", 100)) + Record("53390000", RepeatField("15", 100));

QString Described(const fs::path& path, FileAction action, int errorNumber)
{
    return QString::fromStdString(DescribeFileError(path, action, errorNumber));
}

// Files may grow to a few kilobytes while this lives, so that a write stops
// part-way as on a full disk. The signal that would end the program is
// ignored, so the write fails with EFBIG instead.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limit{bytes, previous_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

enum class Job { Convert, Legend };

void PrintTo(Job job, std::ostream* out) { *out << (job == Job::Convert ? "Convert" : "Legend"); }

void LockFolder(const fs::path& destination)
{
    fs::permissions(destination.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
}

void MakeReadOnly(const fs::path& destination)
{
    fs::permissions(destination, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

struct DestinationFault {
    const char* what;
    const char* destination;  // holds an old file when the fault is set up
    void (*arrange)(const fs::path& destination);
    bool fillDisk;
    int errorNumber;
};

const DestinationFault kDestinationFaults[] = {
    {"folder not writable", "locked/old.bmp", LockFolder, false, EACCES},
    {"destination file read-only", "old.bmp", MakeReadOnly, false, EACCES},
    {"disk fills up while writing", "old.bmp", nullptr, true, EFBIG},
};

class DestinationFaults : public WindowTest, public ::testing::WithParamInterface<Job> {};

TEST_P(DestinationFaults, KeepTheOldFileAndShowOneErrorBox)
{
    const Job job = GetParam();
    WriteBytes(dir / "kyushu.lus", kTwoRecords);
    fs::create_directory(dir / "locked");
    std::string notRun;
    for (const DestinationFault& fault : kDestinationFaults) {
        SCOPED_TRACE(fault.what);
        if (fault.arrange && !PermissionsApply()) {
            notRun += std::string(" ") + fault.what + ";";
            continue;
        }
        const fs::path destination = dir / fault.destination;
        const fs::path folder = destination.parent_path();
        WriteBytes(destination, "old");
        if (fault.arrange)
            fault.arrange(destination);
        const std::set<fs::path> before = FilesIn(folder);

        // The names stay as they are through a legend job too.
        const QString dest = QPath(destination);
        ChooseFiles(PathOf("kyushu.lus"), job == Job::Convert ? dest : PathOf("map.bmp"));
        std::vector<PlatformCall> expected;
        {
            std::optional<FileSizeLimit> full;
            if (fault.fillDisk)
                full.emplace(4096);
            if (job == Job::Convert) {
                form.CmdConvStart->click();
            } else {
                platform.Reply(dest);
                platform.Answer(MsgAnswer::Yes);
                form.CmdLegend->click();
                expected = {SaveBitmap("LUS-凡例.bmp"), OverwriteQuestion("凡例ファイル", dest)};
            }
        }
        expected.push_back(ErrorBox(Described(destination, FileAction::Save, fault.errorNumber)));
        EXPECT_EQ(platform.calls, expected);
        EXPECT_EQ(platform.eventPoints, job == Job::Convert ? 3 : 16) << "not every step ran before the save";
        EXPECT_EQ(StateOf(form),
                  (WindowState{PathOf("kyushu.lus"), job == Job::Convert ? dest : PathOf("map.bmp"), false, false}));
        EXPECT_EQ(EnabledCommands(form), kReadyToConvert);
        EXPECT_EQ(form.LabelStatus->text(), QString());

        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(ReadBytes(destination), "old");
        EXPECT_EQ(FilesIn(folder), before) << "a temporary file was left";
        fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write);
    }
    if (!notRun.empty())
        GTEST_SKIP() << "running as root, where permission bits do not apply; not run:" << notRun;
}

INSTANTIATE_TEST_SUITE_P(Jobs, DestinationFaults, ::testing::Values(Job::Convert, Job::Legend),
                         ::testing::PrintToStringParamName());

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
    const Case cases[] = {
        {"source deleted after it was chosen", false, "deleted.lus", [](const fs::path& p) { fs::remove(p); },
         Warning(PathOf("deleted.lus") + "\r\r" + notFound)},
        {"source unreadable", true, "unreadable.lus", [](const fs::path& p) { fs::permissions(p, fs::perms::none); },
         ErrorBox(Described(dir / "unreadable.lus", FileAction::Open, EACCES))},
        {"source a folder", false, "folder.lus",
         [](const fs::path& p) {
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
    WriteBytes(dir / "old.bmp", "old");
    std::string notRun;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsPermissions && !PermissionsApply()) {
            notRun += std::string(" ") + c.what + ";";
            continue;
        }
        WriteBytes(dir / c.source, kTwoRecords);
        ChooseFiles(PathOf(c.source), PathOf("old.bmp"));
        c.arrange(dir / c.source);
        const std::set<fs::path> before = FilesIn(dir.Path());

        form.CmdConvStart->click();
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

}  // namespace
}  // namespace kasumida::testing
