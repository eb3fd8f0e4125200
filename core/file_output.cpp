#include "core/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "core/error.h"

namespace kasumida {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, int errorNumber)
{
    throw Error(DescribeFileError(path, FileAction::Save, errorNumber));
}

// A temporary file beside the destination, removed again unless it has been
// moved into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& destination) : destination_(destination)
    {
        std::random_device seed;
        std::mt19937_64 random(seed());
        const std::filesystem::path folder = destination.parent_path();
        // Kept short enough that the temporary name stays within the name limit.
        const std::string stem = "." + destination.filename().string().substr(0, 200) + ".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = folder / (stem + std::to_string(random() % 1000000000u) + ".tmp");
            // 0666 lets the umask decide, as for any new file.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0)
                return;
            if (errno != EEXIST)
                Fail(destination, errno);
        }
        Fail(destination, EEXIST);
    }

    ~TemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(std::span<const std::uint8_t> bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                Fail(destination_, errno);
            }
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        }
    }

    void SetMode(mode_t mode)
    {
        if (::fchmod(fd_, mode) != 0)
            Fail(destination_, errno);
    }

    // Closes and renames over the destination. When an existing file is
    // replaced, the new bytes reach the disk first, so that a crash of the
    // machine cannot swap the old file for an empty one.
    void Commit(bool replacing)
    {
        if (replacing && ::fsync(fd_) != 0)
            Fail(destination_, errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            Fail(destination_, errno);
        if (::rename(path_.c_str(), destination_.c_str()) != 0)
            Fail(destination_, errno);
        path_.clear();
    }

private:
    std::filesystem::path destination_;
    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace

void WriteFileReplacing(const std::filesystem::path& requested, std::span<const std::uint8_t> bytes)
{
    if (requested.empty() || !requested.has_filename())
        Fail(requested, ENOENT);

    // Saving through a link replaces the file it points to, not the link.
    std::filesystem::path path = requested;
    std::error_code ignored;
    if (std::filesystem::is_symlink(requested, ignored)) {
        const std::filesystem::path target = std::filesystem::canonical(requested, ignored);
        if (!target.empty())
            path = target;
    }

    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            Fail(requested, EISDIR);
        if (!S_ISREG(existing.st_mode))
            throw Error(DescribeFileError(requested, FileAction::Save, "通常のファイルではありません。"));
        // The rename would succeed in a writable folder, but a file the user
        // may not write is not ours to replace.
        if (::access(path.c_str(), W_OK) != 0)
            Fail(requested, errno);
    }

    TemporaryFile temporary(path);
    if (exists)
        temporary.SetMode(existing.st_mode & 07777);
    temporary.Write(bytes);
    temporary.Commit(exists);
}

}  // namespace kasumida
