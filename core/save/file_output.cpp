#include "core/save/file_output.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/save/destination.h"
#include "core/save/save_io.h"
#include "core/save/save_journal.h"

namespace kasumida {

namespace fs = std::filesystem;
using save::Descriptor;
using save::Destination;
using save::Journal;
using save::SaveRecord;

namespace {

// Every failure leaves this file as an Error, thrown where it is found.
[[noreturn]] void Fail(const fs::path& shown, int errorNumber)
{
    throw Error(DescribeFileError(shown, FileAction::Save, errorNumber));
}

[[noreturn]] void Fail(const fs::path& shown, std::string_view cause)
{
    throw Error(DescribeFileError(shown, FileAction::Save, cause));
}

// A file of our own, made under a fresh name in a folder, and removed again
// unless it has been moved into place or is kept.
class OwnFile {
public:
    OwnFile() = default;
    ~OwnFile()
    {
        if (!name_.empty())
            ::unlinkat(folder_, name_.c_str(), 0);
    }
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    // 0, or the error number when the folder does not allow it.
    int Create(int folder, const std::string& name, mode_t mode)
    {
        fd_.Reset(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd_.IsOpen())
            return errno;
        folder_ = folder;
        name_ = name;
        return 0;
    }

    int Fd() const { return fd_.Get(); }
    int Close() { return fd_.Close(); }
    // No longer ours to remove: it has become the destination, or it holds
    // old bytes the user has been told about.
    void Let() { name_.clear(); }

private:
    Descriptor fd_;
    int folder_ = -1;
    std::string name_;
};

enum class Wait { No, ForDisk };

// Writes the new bytes into fd from the start, cuts off any old ones and, if
// asked, waits until they are on the disk; 0 or the error number.
int WriteWhole(int fd, std::span<const std::uint8_t> bytes, Wait wait)
{
    if (const int error = save::WriteAt(fd, bytes, 0))
        return error;
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
        return errno;
    return wait == Wait::No || ::fsync(fd) == 0 ? 0 : errno;
}

// Puts a folder's entries on the disk; 0 or the error number. A folder the
// user may not read cannot be opened to do so: its entries reach the disk
// with the file system's next flush.
int SyncFolder(int folder)
{
    const Descriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable.IsOpen())
        return 0;
    return ::fsync(readable.Get()) == 0 || errno == EINVAL ? 0 : errno;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The names listed by list(buffer, size), or nothing when they cannot be read.
// A file system without extended attributes has none.
template <typename List>
std::optional<std::vector<std::string>> AttributeNames(List list)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0)
            return errno == ENOTSUP ? std::optional(std::vector<std::string>{}) : std::nullopt;
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t got = list(buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == ERANGE)
                continue;  // an attribute was added meanwhile
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (std::size_t start = 0; start < static_cast<std::size_t>(got);) {
            const std::size_t end = buffer.find('\0', start);
            names.push_back(buffer.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
    return std::nullopt;
}

using Attribute = std::pair<std::string, std::string>;

// Every extended attribute of the file at path, the access control list among
// them (system.posix_acl_access), or nothing when any cannot be read.
std::optional<std::vector<Attribute>> ReadAttributes(const std::string& path)
{
    const auto names = AttributeNames(
        [&](char* buffer, std::size_t size) { return ::listxattr(path.c_str(), buffer, size); });
    if (!names)
        return std::nullopt;
    std::vector<Attribute> attributes;
    for (const std::string& name : *names) {
        std::string value;
        bool read = false;
        for (int attempt = 0; attempt < 10 && !read; ++attempt) {
            const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (size < 0)
                return std::nullopt;
            value.resize(static_cast<std::size_t>(size));
            const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (got < 0 && errno != ERANGE)
                return std::nullopt;
            if (got >= 0) {
                value.resize(static_cast<std::size_t>(got));
                read = true;
            }
        }
        if (!read)
            return std::nullopt;
        attributes.emplace_back(name, std::move(value));
    }
    return attributes;
}

// Gives the new file everything of the old one but its bytes: owner, group,
// permission bits and extended attributes. 0, or EPERM when any of it cannot
// be given exactly, as an ordinary user cannot give a file away to another
// user or to a group they are not in.
int TakeOverAttributes(int fd, const Destination& destination)
{
    const struct stat& old = destination.status;
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return errno;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return EPERM;
    // After the owner, whose change clears the set-user-ID and set-group-ID bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return EPERM;

    // The old file by its descriptor, so that no link can stand in for it.
    const auto wanted = ReadAttributes(ProcPath(destination.file.Get()));
    const auto present =
        AttributeNames([&](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); });
    if (!wanted || !present)
        return EPERM;
    // The new file may have inherited attributes of its own, such as the
    // folder's default access control list.
    for (const std::string& name : *present) {
        const bool kept = std::any_of(wanted->begin(), wanted->end(), [&](const Attribute& a) { return a.first == name; });
        if (!kept && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA)
            return EPERM;
    }
    for (const auto& [name, value] : *wanted) {
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return EPERM;
    }

    // An access control list sets permission bits too: check that everything
    // came out as it was.
    if (::fstat(fd, &now) != 0)
        return errno;
    const bool same = now.st_uid == old.st_uid && now.st_gid == old.st_gid && (now.st_mode & 07777) == (old.st_mode & 07777);
    return same ? 0 : EPERM;
}

// $XDG_CACHE_HOME/kasumida, or ~/.cache/kasumida, private to the user.
std::optional<fs::path> CacheFolder()
{
    fs::path base;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    if (cache && cache[0] == '/') {
        base = cache;
    } else if (home && home[0] == '/') {
        base = fs::path(home) / ".cache";
    } else if (const passwd* user = ::getpwuid(::geteuid())) {
        base = fs::path(user->pw_dir) / ".cache";
    } else {
        return std::nullopt;
    }
    ::mkdir(base.c_str(), 0700);
    const fs::path folder = base / "kasumida";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    return folder;
}

// Everything one save needs: where it goes, what it writes, and the record
// that lets the next start finish or undo it if the program is killed.
struct SaveJob {
    const fs::path& shown;
    const Destination& destination;
    std::span<const std::uint8_t> bytes;
    Journal& journal;
    SaveRecord record;

    int Folder() const { return destination.folder.Get(); }
};

// Makes the temporary file that becomes the destination, recorded in the
// journal before it exists; 0 or the error number.
int CreateTemporary(SaveJob& job, OwnFile& temporary, mode_t mode)
{
    const std::string stem = "." + save::ShortName(job.destination.name) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        job.record.way = SaveRecord::Way::Rename;
        job.record.temporary = stem + save::RandomTag() + ".tmp";
        job.journal.Write(job.record, Journal::Reach::Written);
        const int error = temporary.Create(job.Folder(), job.record.temporary, mode);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Gives the name to the temporary file only if nothing has that name, so that
// a file another program made there since it was looked at is never replaced.
// 0 or the error number (EEXIST for such a file).
int RenameWithoutReplacing(int folder, const std::string& from, const std::string& to)
{
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that kind of rename: a second name, which is
    // never made over an existing one, then the temporary name goes.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
        ::unlinkat(folder, from.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    // Nor hard links (as on FAT): only a plain rename is left, after a
    // last look.
    struct stat existing {};
    if (::fstatat(folder, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

// A new file: written under a temporary name and then given its name.
void WriteNewFile(SaveJob& job)
{
    OwnFile temporary;
    // 0666 lets the umask decide, as for any new file.
    if (const int error = CreateTemporary(job, temporary, 0666))
        Fail(job.shown, error);
    // Not waited for: until the disk has it, a crash of the machine can only
    // lose a file that did not exist before.
    if (const int error = WriteWhole(temporary.Fd(), job.bytes, Wait::No))
        Fail(job.shown, error);
    if (const int error = temporary.Close())
        Fail(job.shown, error);
    if (const int error = RenameWithoutReplacing(job.Folder(), job.record.temporary, job.destination.name))
        Fail(job.shown, error);
    temporary.Let();
}

// The errors that keep a complete new file from standing in for the old one:
// the folder allows no new file, or not this rename (a shared sticky
// folder, a file mounted onto the name, another file system behind the
// name), or the new file cannot be given the old one's owner, group,
// permissions or attributes. The old file is then overwritten where it is.
bool CannotStandIn(int error)
{
    return error == EACCES || error == EPERM || error == EBUSY || error == EXDEV;
}

enum class Replaced { Yes, CannotStandIn };

// An existing file: a complete new file, made exactly like the old one, is
// renamed over it. Any failure but those of CannotStandIn throws, having
// changed nothing.
Replaced ReplaceByRename(SaveJob& job)
{
    OwnFile temporary;
    if (const int error = CreateTemporary(job, temporary, 0600)) {
        if (CannotStandIn(error))
            return Replaced::CannotStandIn;
        Fail(job.shown, error);
    }
    if (const int error = TakeOverAttributes(temporary.Fd(), job.destination)) {
        if (CannotStandIn(error))
            return Replaced::CannotStandIn;
        Fail(job.shown, error);
    }
    // On the disk before the rename, so that a crash of the machine cannot
    // swap the old file for an empty one.
    if (const int error = WriteWhole(temporary.Fd(), job.bytes, Wait::ForDisk))
        Fail(job.shown, error);
    if (const int error = temporary.Close())
        Fail(job.shown, error);
    if (::renameat(job.Folder(), job.record.temporary.c_str(), job.Folder(), job.destination.name.c_str()) != 0) {
        const int error = errno;
        if (CannotStandIn(error))
            return Replaced::CannotStandIn;
        Fail(job.shown, error);
    }
    temporary.Let();
    return Replaced::Yes;
}

// Makes the private copy of the old bytes, beside the file when its folder
// lets us, else in the user's cache folder, each place recorded in the
// journal before anything is made there.
void CreateBackup(SaveJob& job, OwnFile& backup, Descriptor& cacheFolder)
{
    const std::string name = save::ShortName(job.destination.name) + "." + save::RandomTag() + ".bak";
    job.record.backupFolder = job.destination.folderPath;
    job.record.backup = "." + name;
    job.journal.Write(job.record, Journal::Reach::OnDisk);
    if (backup.Create(job.Folder(), job.record.backup, 0600) == 0)
        return;
    if (const auto cache = CacheFolder()) {
        cacheFolder.Reset(::open(cache->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        job.record.backupFolder = *cache;
        job.record.backup = name;
        job.journal.Write(job.record, Journal::Reach::OnDisk);
        if (cacheFolder.IsOpen() && backup.Create(cacheFolder.Get(), name, 0600) == 0)
            return;
    }
    Fail(job.shown, "上書きする前に元の内容を控えておく場所がありません。");
}

// Writes the new bytes over the old ones in the same file, which so keeps its
// owner, group, permissions, links and attributes. A copy of the old bytes is
// on the disk, and recorded as whole, before the first byte is overwritten;
// it is written back on any failure.
void WriteInPlace(SaveJob& job)
{
    // Read as well as write: the old bytes are copied first.
    const Descriptor file(::openat(job.Folder(), job.destination.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsOpen())
        Fail(job.shown, errno);
    struct stat old {};
    if (::fstat(file.Get(), &old) != 0)
        Fail(job.shown, errno);
    if (old.st_dev != job.destination.status.st_dev || old.st_ino != job.destination.status.st_ino)
        Fail(job.shown, ESTALE);  // swapped for another file since it was looked at

    job.record.way = SaveRecord::Way::InPlace;
    job.record.temporary.clear();
    job.record.device = old.st_dev;
    job.record.inode = old.st_ino;
    job.record.oldSize = static_cast<std::uint64_t>(old.st_size);
    Descriptor cacheFolder;
    OwnFile backup;
    CreateBackup(job, backup, cacheFolder);
    // On the disk before the old bytes are overwritten, so that they survive
    // a crash of the machine too.
    int error = save::CopyData(file.Get(), backup.Fd(), old.st_size);
    if (error == 0 && ::fsync(backup.Fd()) != 0)
        error = errno;
    if (error == 0)
        error = SyncFolder(cacheFolder.IsOpen() ? cacheFolder.Get() : job.Folder());
    if (error != 0)
        Fail(job.shown, error);
    job.record.backupComplete = true;
    job.journal.Write(job.record, Journal::Reach::OnDisk);

    error = WriteWhole(file.Get(), job.bytes, Wait::ForDisk);
    if (error == 0)
        return;
    if (save::CopyData(backup.Fd(), file.Get(), old.st_size) != 0 || ::fsync(file.Get()) != 0) {
        backup.Let();
        throw Error(DescribeFileError(job.shown, FileAction::Save, error) + "\r元の内容は「" +
                    PathText(job.record.backupFolder / job.record.backup) + "」に残してあります。");
    }
    Fail(job.shown, error);
}

}  // namespace

void WriteFileReplacing(const fs::path& requested, std::span<const std::uint8_t> bytes)
{
    if (requested.empty() || !requested.has_filename())
        Fail(requested, ENOENT);

    // Saving through a link writes the file it points to, not the link, and
    // creates that file when it does not exist yet.
    const Destination destination = save::FindDestination(requested, requested);
    if (destination.exists) {
        if (!S_ISREG(destination.status.st_mode))
            Fail(requested, "通常のファイルではありません。");
        // The rename would succeed in a writable folder, but a file the user
        // may not write is not ours to replace.
        if (::faccessat(destination.folder.Get(), destination.name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0)
            Fail(requested, errno);
    }

    Journal journal(requested);
    SaveJob job{requested, destination, bytes, journal, {}};
    job.record.shown = requested;
    job.record.folder = destination.folderPath;
    job.record.name = destination.name;
    job.record.newSize = bytes.size();
    job.record.newHash = save::BytesHash(bytes);

    // The one place that chooses how to save. A new file, or an existing one
    // that a new file can stand in for exactly, is replaced by renaming a
    // complete new file over its name. A file with other names (hard links)
    // would keep its old bytes under them after a rename, and a file a new
    // one cannot stand in for is overwritten where it is.
    if (!destination.exists) {
        WriteNewFile(job);
        return;
    }
    if (destination.status.st_nlink == 1 && ReplaceByRename(job) == Replaced::Yes)
        return;
    WriteInPlace(job);
}

}  // namespace kasumida
