#include "core/save/file_output.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace kasumida {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const fs::path& path, int errorNumber)
{
    throw Error(DescribeFileError(path, FileAction::Save, errorNumber));
}

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now; 0 or the error number close reported.
    int Close()
    {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

// Writes all of bytes at offset; 0 or the error number.
int WriteAt(int fd, std::span<const std::uint8_t> bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += written;
    }
    return 0;
}

// Copies the first size bytes of one file into another, both from the start;
// 0 or the error number.
int CopyBytes(int from, int to, off_t size)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<off_t>(size, 1 << 20)));
    for (off_t offset = 0; offset < size;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<off_t>(size - offset, off_t(buffer.size())));
        const ssize_t got = ::pread(from, buffer.data(), wanted, offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return EIO;  // the file shrank under us; its old bytes are not all there
        if (const int error = WriteAt(to, std::span(buffer).first(static_cast<std::size_t>(got)), offset))
            return error;
        offset += got;
    }
    return 0;
}

// The file name cut to 200 bytes at a character boundary, so that a hidden
// name made from it stays within the file system's limit on names.
std::string ShortName(const fs::path& path)
{
    std::string name = path.filename().string();
    if (name.size() > 200) {
        std::size_t end = 200;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }
    return name;
}

// Creates a file of our own under a fresh name in folder; 0 or the error
// number when the folder does not allow it.
int CreateUnique(const fs::path& folder, const std::string& stem, const char* suffix, mode_t mode, Descriptor& fd,
                 fs::path& created)
{
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = folder / (stem + "." + std::to_string(random() % 1000000000u) + suffix);
        const int opened = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (opened >= 0) {
            fd.Reset(opened);
            created = candidate;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// The file that saving to path writes: path itself, or the end of the chain of
// links that starts there, whether or not that file exists yet.
fs::path FollowLinks(const fs::path& requested)
{
    fs::path path = requested;
    for (int hop = 0; hop < 40; ++hop) {  // as many links as the system itself follows
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            Fail(requested, errno);
        if (static_cast<std::size_t>(length) >= target.size())
            Fail(requested, ENAMETOOLONG);
        target.resize(static_cast<std::size_t>(length));
        const fs::path next(target);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    Fail(requested, ELOOP);
}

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

// Every extended attribute of the file, the access control list among them
// (system.posix_acl_access), or nothing when any cannot be read.
std::optional<std::vector<Attribute>> ReadAttributes(const fs::path& path)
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
// permission bits and extended attributes. False when any of it cannot be
// given exactly, as an ordinary user cannot give a file away to another user
// or to a group they are not in.
bool TakeOverAttributes(int fd, const fs::path& original, const struct stat& old)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    // After the owner, whose change clears the set-user-ID and set-group-ID bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0)
        return false;

    const auto wanted = ReadAttributes(original);
    const auto present =
        AttributeNames([&](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); });
    if (!wanted || !present)
        return false;
    // The new file may have inherited attributes of its own, such as the
    // folder's default access control list.
    for (const std::string& name : *present) {
        const bool kept = std::any_of(wanted->begin(), wanted->end(), [&](const Attribute& a) { return a.first == name; });
        if (!kept && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA)
            return false;
    }
    for (const auto& [name, value] : *wanted) {
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
            return false;
    }

    // An access control list sets permission bits too: check that everything
    // came out as it was.
    if (::fstat(fd, &now) != 0)
        return false;
    return now.st_uid == old.st_uid && now.st_gid == old.st_gid && (now.st_mode & 07777) == (old.st_mode & 07777);
}

// A temporary file beside the destination, removed again unless it has been
// moved into place.
class TemporaryFile {
public:
    TemporaryFile(const fs::path& requested, const fs::path& destination)
        : requested_(requested), destination_(destination)
    {
    }

    ~TemporaryFile()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // 0, or the error number when the folder does not allow a new file.
    int Create(mode_t mode)
    {
        return CreateUnique(destination_.parent_path(), "." + ShortName(destination_), ".tmp", mode, fd_, path_);
    }

    int Fd() const { return fd_.Get(); }

    void Write(std::span<const std::uint8_t> bytes)
    {
        if (const int error = WriteAt(fd_.Get(), bytes, 0))
            Fail(requested_, error);
    }

    // Closes and renames over the destination; 0 or the error number of the
    // rename. When an existing file is replaced, the new bytes reach the disk
    // first, so that a crash of the machine cannot swap the old file for an
    // empty one.
    int Commit(bool replacing)
    {
        if (replacing && ::fsync(fd_.Get()) != 0)
            Fail(requested_, errno);
        if (const int error = fd_.Close())
            Fail(requested_, error);
        if (::rename(path_.c_str(), destination_.c_str()) != 0)
            return errno;
        path_.clear();
        return 0;
    }

private:
    fs::path requested_;
    fs::path destination_;
    fs::path path_;
    Descriptor fd_;
};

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

// A private copy of a file's old bytes, beside it when its folder lets us
// create a file there, else in the user's cache folder; removed again unless
// kept.
class Backup {
public:
    Backup(const fs::path& requested, const fs::path& original, int originalFd, off_t size)
    {
        const std::string name = ShortName(original);
        if (CreateUnique(original.parent_path(), "." + name, ".bak", 0600, fd_, path_) != 0) {
            const auto cache = CacheFolder();
            if (!cache || CreateUnique(*cache, name, ".bak", 0600, fd_, path_) != 0)
                throw Error(DescribeFileError(requested, FileAction::Save,
                                              "上書きする前に元の内容を控えておく場所がありません。"));
        }
        // On the disk before the old bytes are overwritten, so that they
        // survive a crash of the machine too.
        int error = CopyBytes(originalFd, fd_.Get(), size);
        if (error == 0 && ::fsync(fd_.Get()) != 0)
            error = errno;
        if (error != 0) {
            ::unlink(path_.c_str());
            Fail(requested, error);
        }
    }

    ~Backup()
    {
        if (!kept_)
            ::unlink(path_.c_str());
    }

    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // Puts the old bytes back into fd: the old size, then the old bytes,
    // on the disk. 0 or the error number.
    int RestoreInto(int fd, off_t size) const
    {
        if (::ftruncate(fd, size) != 0)
            return errno;
        if (const int error = CopyBytes(fd_.Get(), fd, size))
            return error;
        return ::fsync(fd) == 0 ? 0 : errno;
    }

    void Keep() { kept_ = true; }
    const fs::path& Path() const { return path_; }

private:
    Descriptor fd_;
    fs::path path_;
    bool kept_ = false;
};

void WriteNewFile(const fs::path& requested, const fs::path& path, std::span<const std::uint8_t> bytes)
{
    TemporaryFile temporary(requested, path);
    // 0666 lets the umask decide, as for any new file.
    if (const int error = temporary.Create(0666))
        Fail(requested, error);
    temporary.Write(bytes);
    if (const int error = temporary.Commit(false))
        Fail(requested, error);
}

// Moves a complete new file over the old one. Returns false, having changed
// nothing, when the new file could not be made exactly like the old one or
// could not be moved over it.
bool ReplaceByRename(const fs::path& requested, const fs::path& path, const struct stat& old,
                     std::span<const std::uint8_t> bytes)
{
    TemporaryFile temporary(requested, path);
    if (temporary.Create(0600) != 0 || !TakeOverAttributes(temporary.Fd(), path, old))
        return false;
    temporary.Write(bytes);
    const int error = temporary.Commit(true);
    if (error == EACCES || error == EPERM)
        return false;  // as in a shared folder whose sticky bit protects the old name
    if (error != 0)
        Fail(requested, error);
    return true;
}

// Writes the new bytes over the old ones in the same file, which so keeps its
// owner, group, permissions, links and attributes. A copy of the old bytes is
// kept until the new ones are on the disk, and written back on any failure.
void WriteInPlace(const fs::path& requested, const fs::path& path, std::span<const std::uint8_t> bytes)
{
    // Read as well as write: the old bytes are copied first.
    Descriptor file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsOpen())
        Fail(requested, errno);
    struct stat old {};
    if (::fstat(file.Get(), &old) != 0)
        Fail(requested, errno);
    if (!S_ISREG(old.st_mode))  // swapped for something else since it was looked at
        throw Error(DescribeFileError(requested, FileAction::Save, "通常のファイルではありません。"));

    Backup backup(requested, path, file.Get(), old.st_size);
    const off_t size = static_cast<off_t>(bytes.size());
    int error = WriteAt(file.Get(), bytes, 0);
    if (error == 0 && size < old.st_size && ::ftruncate(file.Get(), size) != 0)
        error = errno;
    if (error == 0 && ::fsync(file.Get()) != 0)
        error = errno;
    if (error == 0)
        return;
    if (backup.RestoreInto(file.Get(), old.st_size) != 0) {
        backup.Keep();
        throw Error(DescribeFileError(requested, FileAction::Save, error) + "\r元の内容は「" +
                    PathText(backup.Path()) + "」に残してあります。");
    }
    Fail(requested, error);
}

}  // namespace

void WriteFileReplacing(const fs::path& requested, std::span<const std::uint8_t> bytes)
{
    if (requested.empty() || !requested.has_filename())
        Fail(requested, ENOENT);

    // Saving through a link writes the file it points to, not the link, and
    // creates that file when it does not exist yet.
    const fs::path path = FollowLinks(requested);

    struct stat existing {};
    if (::stat(path.c_str(), &existing) != 0) {
        if (!path.has_filename())
            Fail(requested, ENOENT);
        WriteNewFile(requested, path, bytes);
        return;
    }
    if (S_ISDIR(existing.st_mode))
        Fail(requested, EISDIR);
    if (!S_ISREG(existing.st_mode))
        throw Error(DescribeFileError(requested, FileAction::Save, "通常のファイルではありません。"));
    // The rename would succeed in a writable folder, but a file the user may
    // not write is not ours to replace.
    if (::access(path.c_str(), W_OK) != 0)
        Fail(requested, errno);

    // Other names of the file would keep the old bytes after a rename.
    if (existing.st_nlink == 1 && ReplaceByRename(requested, path, existing, bytes))
        return;
    WriteInPlace(requested, path, bytes);
}

}  // namespace kasumida
