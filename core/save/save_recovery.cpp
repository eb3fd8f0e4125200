/*
 * Puts right the saves that a killed instance left part-way, using the records that Journal leaves
 * in the state folder. RecoverUnfinishedSaves walks the record files in name order and skips any
 * still locked by a running save. It hands each whole record to FinishRename or FinishInPlace,
 * which check the files on disk against the record's sizes, hash and inode, remove leftover
 * temporary files and backups owned by the user, and report an Outcome. DescribeRecoveredSaves
 * turns the list into one message whose paragraphs are set apart by carriage returns.
 */
#include "core/save/save_recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/error.h"
#include "core/save/destination.h"
#include "core/save/save_io.h"
#include "core/save/save_journal.h"

namespace kasumida {

namespace fs = std::filesystem;
using save::Descriptor;
using save::SaveRecord;
using Outcome = RecoveredSave::Outcome;

namespace {

// Removes a file of ours; others' files, and anything else, stay.
void RemoveOwn(int folder, const std::string& name)
{
    struct stat status {};
    // No symbolic link is followed, and only regular files owned by the effective user are
    // removed. A negative folder does nothing, so a folder that could not be found leaves its
    // files in place.
    if (folder >= 0 && !name.empty() && ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
        ::unlinkat(folder, name.c_str(), 0);
}

bool Exists(int folder, const std::string& name)
{
    struct stat status {};
    // Any kind of entry counts, a symbolic link too, without following it; an empty name never
    // exists.
    return !name.empty() && ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// True when fd holds exactly the new bytes the record describes.
bool HoldsNewBytes(int fd, const SaveRecord& record)
{
    struct stat status {};
    std::uint64_t hash = 0;
    return ::fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == record.newSize &&
           save::ContentHash(fd, status.st_size, hash) && hash == record.newHash;
}

RecoveredSave NotRecovered(const SaveRecord& record, std::string problem)
{
    return {record.shown, Outcome::NotRecovered, std::move(problem)};
}

std::optional<Descriptor> Folder(const fs::path& path, const fs::path& shown)
{
    try {
        return save::FindFolder(path, shown);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// A new file was being written under a temporary name, to be renamed over
// the destination: the destination is whole, old or new, either way.
RecoveredSave FinishRename(const SaveRecord& record)
{
    const auto folder = Folder(record.folder, record.shown);
    if (!folder)
        return NotRecovered(record, "フォルダ「" + PathText(record.folder) + "」が見つかりません。");
    // Taken before the temporary file is removed, since its absence is then the only sign that the
    // rename may have happened.
    const bool renamed = !Exists(folder->Get(), record.temporary);
    RemoveOwn(folder->Get(), record.temporary);
    const Descriptor file(::openat(folder->Get(), record.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // A missing destination is reported as NotMade before anything else, even when a temporary
    // file was just removed.
    if (!file.IsOpen() && errno == ENOENT)
        return {record.shown, Outcome::NotMade, {}};
    if (!renamed)
        return {record.shown, Outcome::OldKept, {}};
    // The destination exists but cannot be opened, so its old and new bytes cannot be told apart.
    if (!file.IsOpen())
        return {record.shown, Outcome::Whole, {}};
    // The temporary file is gone either because it was renamed or because
    // it had not been made yet.
    return {record.shown, HoldsNewBytes(file.Get(), record) ? Outcome::NewKept : Outcome::OldKept, {}};
}

// The file itself was being overwritten, its old bytes copied first.
RecoveredSave FinishInPlace(const SaveRecord& record)
{
    const fs::path backupPath = record.backupFolder / record.backup;
    const auto backupFolder = Folder(record.backupFolder, record.shown);
    const int backupAt = backupFolder ? backupFolder->Get() : -1;
    if (!record.backupComplete) {
        // The copy was not finished, so not a byte of the file was touched.
        RemoveOwn(backupAt, record.backup);
        return {record.shown, Outcome::OldKept, {}};
    }
    const std::string kept = "保存前の内容は「" + PathText(backupPath) + "」に残してあります。";

    const auto folder = Folder(record.folder, record.shown);
    Descriptor file;
    if (folder)
        file.Reset(::openat(folder->Get(), record.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // The file must be the very one that was overwritten, matched by device and inode. Otherwise
    // nothing is written to it, and the backup stays where the message says.
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || status.st_dev != record.device ||
        status.st_ino != record.inode)
        return NotRecovered(record, "ファイルがなくなったか、ほかのファイルに置き換えられていました。" + kept);
    if (HoldsNewBytes(file.Get(), record)) {
        RemoveOwn(backupAt, record.backup);
        return {record.shown, Outcome::NewKept, {}};
    }

    const Descriptor backup(backupAt >= 0 ? ::openat(backupAt, record.backup.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                                          : -1);
    struct stat copy {};
    // The backup is used only when it is a regular file of the user's with exactly oldSize bytes.
    // A 4000-byte copy for an old size of 4096 is refused.
    if (!backup.IsOpen() || ::fstat(backup.Get(), &copy) != 0 || !S_ISREG(copy.st_mode) ||
        copy.st_uid != ::geteuid() || static_cast<std::uint64_t>(copy.st_size) != record.oldSize)
        return NotRecovered(record, "保存前の内容の控え「" + PathText(backupPath) + "」が見つからないため、元に戻せません。");
    // The old bytes go back into the same file and are synced before the backup is removed. A
    // crash before then leaves both the backup and the record for the next pass.
    int error = save::CopyData(backup.Get(), file.Get(), static_cast<off_t>(record.oldSize));
    if (error == 0 && ::fsync(file.Get()) != 0)
        error = errno;
    if (error != 0)
        return NotRecovered(record, DescribeFileError(record.shown, FileAction::Save, error) + "\r" + kept);
    RemoveOwn(backupAt, record.backup);
    return {record.shown, Outcome::OldRestored, {}};
}

std::optional<std::string> ReadRecordText(int fd)
{
    // At most 64 KiB is read, and reads interrupted by a signal are retried. Bytes past that limit
    // are never seen, so a record without its end line inside it fails to parse.
    std::string text(64 * 1024, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::pread(fd, text.data() + size, text.size() - size, static_cast<off_t>(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    text.resize(size);
    return text;
}

}  // namespace

std::vector<RecoveredSave> RecoverUnfinishedSaves()
{
    const auto path = save::StateFolder(false);
    if (!path)
        return {};
    const Descriptor folder(::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        return {};
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(*path, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.ends_with(save::kJournalSuffix))
            names.push_back(name);
    }
    // Sorting fixes the order of handling and of the results. The names are random, so this is not
    // the order in which the saves began.
    std::sort(names.begin(), names.end());

    std::vector<RecoveredSave> saves;
    for (const std::string& name : names) {
        const Descriptor journal(::openat(folder.Get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        // Locked: another instance of the program is saving right now.
        if (!journal.IsOpen() || ::flock(journal.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat status {};
        // A link count of zero means the save ended and unlinked its record between the listing
        // and the lock. Files that are not regular, or not the user's, are also left alone.
        if (::fstat(journal.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink == 0 ||
            status.st_uid != ::geteuid())
            continue;
        // Once read, the record is unlinked while still locked, whether or not it parsed. Only a
        // read error leaves it for a later pass.
        const auto text = ReadRecordText(journal.Get());
        if (!text)
            continue;
        // A record that is not whole was killed while being written, before
        // the save made or changed any file.
        if (const auto record = save::ParseRecord(*text))
            saves.push_back(record->way == SaveRecord::Way::Rename ? FinishRename(*record) : FinishInPlace(*record));
        ::unlinkat(folder.Get(), name.c_str(), 0);
    }
    return saves;
}

bool AnyNotRecovered(const std::vector<RecoveredSave>& saves)
{
    return std::any_of(saves.begin(), saves.end(),
                       [](const RecoveredSave& save) { return save.outcome == Outcome::NotRecovered; });
}

std::string DescribeRecoveredSaves(const std::vector<RecoveredSave>& saves)
{
    std::string text = "前回、ファイルの保存中にプログラムが終了しました。保存の続きを次のように片付けました。\r";
    for (const RecoveredSave& save : saves) {
        text += "\rファイル「" + PathText(save.file) + "」は、";
        switch (save.outcome) {
        case Outcome::OldRestored:
            text += "書きかけだったので、保存前の内容に戻しました。";
            break;
        case Outcome::OldKept:
            text += "書き換える前だったので、保存前の内容のままです。";
            break;
        case Outcome::NewKept:
            text += "新しい内容を最後まで書き終えていたので、そのままにしました。";
            break;
        case Outcome::NotMade:
            text += "作られる前だったので、ありません。";
            break;
        case Outcome::Whole:
            text += "保存前の内容か新しい内容のどちらかで、欠けてはいません。";
            break;
        case Outcome::NotRecovered:
            text += "元に戻せませんでした。\r" + save.problem;
            break;
        }
    }
    // With no saves at all, both flags hold and the first closing sentence is added. When every
    // save failed, no closing sentence is added.
    const bool allPutRight = !AnyNotRecovered(saves);
    const bool nonePutRight = std::all_of(saves.begin(), saves.end(), [](const RecoveredSave& save) {
        return save.outcome == Outcome::NotRecovered;
    });
    if (allPutRight)
        text += "\r\r保存の途中で作った一時ファイルと控えは、削除しました。";
    else if (!nonePutRight)
        text += "\r\rほかに保存の途中で作った一時ファイルと控えは、削除しました。";
    return text;
}

}  // namespace kasumida
