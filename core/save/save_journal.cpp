/*
 * Keeps the record of a save in progress in a file of its own in the per-user state folder, and
 * turns records into text and back. FormatRecord writes one line per field, in a fixed order,
 * between a first line and an end line. ParseRecord, through Reader, accepts text only when every
 * field comes in that order and the end line follows. A Journal creates a fresh record file, holds
 * an exclusive lock on it for its whole life, replaces its contents on each Write and unlinks it
 * when destroyed. The lock and the link count let a recovery pass in another instance tell a live
 * save from a dead one.
 */
#include "core/save/save_journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <span>

#include "core/error.h"

namespace kasumida::save {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFirstLine = "kasumida save 1\n";
constexpr std::string_view kLastLine = "end\n";

void Number(std::string& out, std::string_view key, std::uint64_t value)
{
    out.append(key).append(" ").append(std::to_string(value)).append("\n");
}

// Names may hold any byte but the null, line feeds too: each is written with
// its length in front.
void Text(std::string& out, std::string_view key, std::string_view value)
{
    // The length counts bytes. The name "a\nb" under key "name" becomes "name 3:a\nb\n", and the
    // reader takes those three bytes, line feed included, before it looks for the closing line
    // feed.
    out.append(key).append(" ").append(std::to_string(value.size())).append(":").append(value).append("\n");
}

// Consumes the text from the front, each call taking what it matched. After a false return the
// position is left part-way, so the whole record must be given up, as ParseRecord's chain of &&
// does.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool Key(std::string_view key)
    {
        // The space after the key keeps one key from matching the start of another: "backup" does
        // not match "backup-folder 3:..." because a hyphen follows it.
        if (!text_.starts_with(key) || text_.size() <= key.size() || text_[key.size()] != ' ')
            return false;
        text_.remove_prefix(key.size() + 1);
        return true;
    }
    bool Number(std::string_view key, std::uint64_t& value)
    {
        return Key(key) && Digits(value) && Line();
    }
    bool Text(std::string_view key, std::string& value)
    {
        std::uint64_t length = 0;
        // The declared length is checked against what remains after the colon before anything is
        // taken, so a record cut short by a killed write fails instead of reading past the text.
        if (!Key(key) || !Digits(length) || text_.empty() || text_[0] != ':' || text_.size() - 1 < length)
            return false;
        value = text_.substr(1, static_cast<std::size_t>(length));
        text_.remove_prefix(1 + static_cast<std::size_t>(length));
        return Line();
    }
    bool Exact(std::string_view line)
    {
        if (!text_.starts_with(line))
            return false;
        text_.remove_prefix(line.size());
        return true;
    }

private:
    bool Digits(std::uint64_t& value)
    {
        const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
        // from_chars fails when no digit comes first or the number does not fit in 64 bits, so an
        // overlong number makes the record unreadable rather than wrapping.
        if (error != std::errc() || end == text_.data())
            return false;
        text_.remove_prefix(static_cast<std::size_t>(end - text_.data()));
        return true;
    }
    bool Line() { return Exact("\n"); }

    std::string_view text_;
};

}  // namespace

std::string FormatRecord(const SaveRecord& r)
{
    std::string out(kFirstLine);
    Text(out, "way", r.way == SaveRecord::Way::Rename ? "rename" : "in-place");
    Text(out, "shown", r.shown.native());
    Text(out, "folder", r.folder.native());
    Text(out, "name", r.name);
    Text(out, "temporary", r.temporary);
    Text(out, "backup-folder", r.backupFolder.native());
    Text(out, "backup", r.backup);
    Number(out, "device", r.device);
    Number(out, "inode", r.inode);
    Number(out, "old-size", r.oldSize);
    Number(out, "new-size", r.newSize);
    Number(out, "new-hash", r.newHash);
    Number(out, "backup-complete", r.backupComplete ? 1 : 0);
    out.append(kLastLine);
    return out;
}

std::optional<SaveRecord> ParseRecord(std::string_view text)
{
    Reader in(text);
    SaveRecord r;
    std::string way, shown, folder, backupFolder;
    std::uint64_t complete = 0;
    const bool whole = in.Exact(kFirstLine) && in.Text("way", way) && in.Text("shown", shown) &&
                       in.Text("folder", folder) && in.Text("name", r.name) && in.Text("temporary", r.temporary) &&
                       in.Text("backup-folder", backupFolder) && in.Text("backup", r.backup) &&
                       in.Number("device", r.device) && in.Number("inode", r.inode) &&
                       in.Number("old-size", r.oldSize) && in.Number("new-size", r.newSize) &&
                       in.Number("new-hash", r.newHash) && in.Number("backup-complete", complete) &&
                       in.Exact(kLastLine);
    // Beyond the shape, the fields with a fixed set of values are checked. An unknown way, or a
    // backup-complete other than 0 or 1, counts as a record that is not whole.
    if (!whole || (way != "rename" && way != "in-place") || complete > 1)
        return std::nullopt;
    r.way = way == "rename" ? SaveRecord::Way::Rename : SaveRecord::Way::InPlace;
    r.shown = shown;
    r.folder = folder;
    r.backupFolder = backupFolder;
    r.backupComplete = complete == 1;
    return r;
}

std::optional<fs::path> StateFolder(bool create)
{
    fs::path base;
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    if (state && state[0] == '/')
        base = state;
    else if (home && home[0] == '/')
        base = fs::path(home) / ".local" / "state";
    else if (const passwd* user = ::getpwuid(::geteuid()))
        base = fs::path(user->pw_dir) / ".local" / "state";
    else
        return std::nullopt;
    const fs::path folder = base / "kasumida";
    if (create) {
        // Each missing folder on the way, private to the user.
        fs::path made;
        for (const fs::path& part : folder) {
            made /= part;
            // Every prefix from the root down is tried, and EEXIST, EACCES and EPERM are passed
            // over, so folders that already exist above the user's own do not stop the walk. A
            // folder that is still missing shows up when it is later opened.
            if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST && errno != EACCES && errno != EPERM)
                return std::nullopt;
        }
    }
    return folder;
}

Journal::Journal(const fs::path& shown) : shown_(shown)
{
    const auto noPlace = [&] {
        return Error(DescribeFileError(
            shown, FileAction::Save, "保存が中断されたときに元に戻すための記録を書く場所がありません。"));
    };
    const auto folder = StateFolder(true);
    if (!folder)
        throw noPlace();
    folder_.Reset(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.IsOpen())
        throw noPlace();
    // O_EXCL makes a name that is already taken fail with EEXIST, which only moves on to another
    // random name. Any other failure, or 100 taken names, throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "save-" + RandomTag() + std::string(kJournalSuffix);
        Descriptor file(::openat(folder_.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.IsOpen()) {
            if (errno == EEXIST)
                continue;
            throw noPlace();
        }
        struct stat status {};
        // A program starting up may have taken the empty record for one left
        // by a killed save, and removed it, before the lock was ours.
        if (::flock(file.Get(), LOCK_EX) != 0 || ::fstat(file.Get(), &status) != 0)
            throw noPlace();
        // A link count of zero means the file was unlinked while this waited for the lock, so the
        // descriptor is closed and a new name is tried.
        if (status.st_nlink == 0)
            continue;
        file_ = std::move(file);
        name_ = name;
        return;
    }
    throw noPlace();
}

Journal::~Journal()
{
    // The unlink's result is not checked. A record that stays behind is no longer locked once
    // file_ closes, so a later recovery pass acts on it.
    if (!name_.empty())
        ::unlinkat(folder_.Get(), name_.c_str(), 0);
    // Closing lets go of the lock, after the record is gone.
}

void Journal::Write(const SaveRecord& record, Reach reach)
{
    const std::string text = FormatRecord(record);
    // Written over the old record and only then cut to length, never emptied
    // first: killed at any point, the file holds one whole record, the old or
    // the new (a tail of the old after the new one's last line is ignored).
    int error = WriteAt(file_.Get(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0);
    if (error == 0 && ::ftruncate(file_.Get(), static_cast<off_t>(text.size())) != 0)
        error = errno;
    // EINVAL from syncing the folder in the next step is passed over, as some file systems cannot
    // sync a folder.
    if (error == 0 && reach == Reach::OnDisk && ::fsync(file_.Get()) != 0)
        error = errno;
    // The record's name on the disk too, so that a crash of the machine
    // cannot lose it.
    if (error == 0 && reach == Reach::OnDisk && ::fsync(folder_.Get()) != 0 && errno != EINVAL)
        error = errno;
    if (error != 0)
        throw Error(DescribeFileError(shown_, FileAction::Save, error));
}

}  // namespace kasumida::save
