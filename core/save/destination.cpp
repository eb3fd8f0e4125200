#include "core/save/destination.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>

#include "core/error.h"

namespace kasumida::save {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const fs::path& shown, int errorNumber)
{
    throw Error(DescribeFileError(shown, FileAction::Save, errorNumber));
}

Descriptor OpenFolder(int at, const char* name, const fs::path& shown)
{
    Descriptor folder(::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        Fail(shown, errno);
    return folder;
}

// The names of path in order, without empty ones.
void PushComponents(std::deque<std::string>& pending, const std::string& path)
{
    std::deque<std::string> names;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    pending.insert(pending.begin(), names.begin(), names.end());
}

// The rule the system applies to links when fs.protected_symlinks is on.
bool MayFollow(const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

fs::path FolderPath(int folder, const fs::path& spelled)
{
    std::string target(PATH_MAX, '\0');
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    const ssize_t length = ::readlink(self.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size() || target[0] != '/')
        return fs::absolute(spelled).lexically_normal();  // no /proc: the path as walked
    target.resize(static_cast<std::size_t>(length));
    return target;
}

enum class Want { File, Folder };

Destination Walk(const fs::path& path, const fs::path& shown, Want want)
{
    std::deque<std::string> pending;
    PushComponents(pending, path.native());
    if (pending.empty() && want == Want::File)
        Fail(shown, EISDIR);

    Descriptor folder = OpenFolder(AT_FDCWD, path.is_absolute() ? "/" : ".", shown);
    // The folder as walked, for when the system cannot name it.
    fs::path spelled = path.is_absolute() ? fs::path("/") : fs::path();
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        const bool last = pending.empty() && want == Want::File;
        if (name == "." || name == "..") {
            if (last)
                Fail(shown, EISDIR);
            folder = OpenFolder(folder.Get(), name.c_str(), shown);
            spelled /= name;
            continue;
        }

        // O_PATH with O_NOFOLLOW opens a link itself, so what is checked
        // below is what is read, even if the name changes meanwhile.
        Descriptor entry(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.IsOpen()) {
            if (errno == ENOENT && last) {
                Destination destination;
                destination.folderPath = FolderPath(folder.Get(), spelled);
                destination.folder = std::move(folder);
                destination.name = name;
                return destination;
            }
            Fail(shown, errno);
        }
        struct stat status {};
        if (::fstat(entry.Get(), &status) != 0)
            Fail(shown, errno);

        if (S_ISLNK(status.st_mode)) {
            if (++links > 40)  // as many as the system follows
                Fail(shown, ELOOP);
            struct stat folderStatus {};
            if (::fstat(folder.Get(), &folderStatus) != 0)
                Fail(shown, errno);
            // The system checks only a link that ends the path (or ends the
            // target of such a link), as those are the names planted in
            // shared folders to catch other users' files; a link to a
            // folder along the way is followed.
            if (last && !MayFollow(status, folderStatus))
                throw Error(DescribeFileError(
                    shown, FileAction::Save,
                    "シンボリックリンク「" + PathText(FolderPath(folder.Get(), spelled) / name) +
                        "」は、だれでも書き込める共有フォルダにあるほかのユーザーのリンクなので、たどりません。別の保存先を指定してください。"));
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(entry.Get(), "", target.data(), target.size());
            if (length < 0)
                Fail(shown, errno);
            if (static_cast<std::size_t>(length) >= target.size())
                Fail(shown, ENAMETOOLONG);
            target.resize(static_cast<std::size_t>(length));
            if (target.empty())
                Fail(shown, ENOENT);
            PushComponents(pending, target);
            if (target[0] == '/') {
                folder = OpenFolder(AT_FDCWD, "/", shown);
                spelled = "/";
            }
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (last)
                Fail(shown, EISDIR);
            folder = std::move(entry);
            spelled /= name;
            continue;
        }
        if (!last)
            Fail(shown, ENOTDIR);
        Destination destination;
        destination.folderPath = FolderPath(folder.Get(), spelled);
        destination.folder = std::move(folder);
        destination.name = name;
        destination.exists = true;
        destination.file = std::move(entry);
        destination.status = status;
        return destination;
    }
    if (want == Want::File)  // a link to "/"
        Fail(shown, EISDIR);
    Destination found;
    found.folderPath = FolderPath(folder.Get(), spelled);
    found.folder = std::move(folder);
    return found;
}

}  // namespace

Destination FindDestination(const fs::path& path, const fs::path& shown)
{
    return Walk(path, shown, Want::File);
}

Descriptor FindFolder(const fs::path& folder, const fs::path& shown)
{
    return std::move(Walk(folder, shown, Want::Folder).folder);
}

}  // namespace kasumida::save
