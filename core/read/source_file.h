#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/read/byte_source.h"
#include "core/read/progress_source.h"
#include "core/read/zip/zip_archive.h"

namespace kasumida {

// One file a format may read land-use data from: a file of its own (on disk,
// or wherever a ByteSource reads), or a file inside a zip archive; and the
// files that lie beside it, which a shapefile's parts are.
class SourceFile {
public:
    virtual ~SourceFile() = default;

    // The file's name without its folder, as UTF-8 for showing.
    const std::string& Name() const { return name_; }
    // The name of what holds it, which a download's name may carry the
    // survey or the datum in: the folder's name for a file of its own; for a
    // file in a zip archive, the archive's name without its extension, then
    // the folder inside it ("L03-b-21_5339-jgd2011_GML/L03-b-21_5339-jgd2011_GML").
    const std::string& FolderName() const { return folderName_; }
    // The name stored in the archive; empty for a file of its own.
    const std::string& Entry() const { return entry_; }

    // The first bytes, up to kHeadBytes (fewer when the file is shorter, none
    // when they cannot be had): enough to tell what a file is. Read once.
    static constexpr std::size_t kHeadBytes = 4096;
    std::span<const char> Head();

    // All of the file, read from its start; a file in an archive unpacked
    // into memory, up to kLargestZipEntry, progress told the bytes of the
    // archive read so far (nothing when it answered Stop). Throws
    // FileNotFound, ZipError, or Error.
    virtual std::shared_ptr<ByteSource> Open(const ProgressSource::Report& progress = {}) = 0;

    // All of the file in memory, at most `limit` bytes, progress told as by
    // Open (nothing when it answered Stop); a file in an archive is unpacked
    // once, not copied again. Throws as Open does, and Error, in Japanese,
    // naming a file larger than the limit.
    virtual std::optional<std::vector<char>> Bytes(std::uint64_t limit, const ProgressSource::Report& progress = {});

    // What Open reads to unpack the file, for telling its progress: the
    // archive's size, for a file in one; 0 for a file of its own, which is
    // read as it is used.
    virtual std::uint64_t ArchiveSize() const { return 0; }

    // The first `length` bytes (at most 64 KiB) without reading the rest;
    // fewer when the file is shorter, none when they cannot be had.
    virtual std::vector<char> Prefix(std::size_t length) = 0;

    // The file of the same name but for its extension (".dbf"), in lower or
    // upper case, in the same folder; nullptr when there is none.
    virtual std::unique_ptr<SourceFile> Beside(std::string_view extension) = 0;

    // Why a file in an archive cannot be read at all (encrypted, compressed
    // in a way not read here, too large, damaged where it starts); nothing
    // for any other file.
    virtual std::optional<ZipProblem> Problem() { return std::nullopt; }

protected:
    SourceFile(std::string name, std::string folderName, std::string entry)
        : name_(std::move(name)), folderName_(std::move(folderName)), entry_(std::move(entry))
    {
    }

private:
    std::string name_;
    std::string folderName_;
    std::string entry_;
    std::optional<std::vector<char>> head_;
};

// The largest file inside a zip archive that is unpacked into memory.
inline constexpr std::uint64_t kLargestZipEntry = std::uint64_t{1} << 30;

// Opens a file beside the chosen one, by its file name; nullptr when there is none.
using OpenBeside = std::function<std::unique_ptr<ByteSource>(const std::string& fileName)>;

// A file of its own: its bytes, its name and its folder's name, and the way
// to the files beside it (none when beside is empty).
std::unique_ptr<SourceFile> OwnFile(std::shared_ptr<ByteSource> bytes, std::string name, std::string folderName,
                                    OpenBeside beside);

// The same for a file on disk, opened at once. Throws FileNotFound or Error.
std::unique_ptr<SourceFile> OwnFile(const std::filesystem::path& path);

// The files a source holds: the source itself, or, for a zip archive, each
// file it holds (not folders, nor the resource forks macOS packs beside them),
// listed once. Throws ZipError when an archive cannot be listed.
std::vector<std::unique_ptr<SourceFile>> ListSourceFiles(std::unique_ptr<SourceFile> source);

// The one file of the source stored in an archive as entry, or the source
// itself when entry is empty. Throws Error, in Japanese, when the archive no
// longer holds it or cannot be listed.
std::unique_ptr<SourceFile> FindSourceFile(std::unique_ptr<SourceFile> source, const std::string& entry);

// Whether a file name ends in the extension (".shp"), in any case.
bool HasExtension(std::string_view name, std::string_view extension);

// A file name less its extension.
std::string_view StemOf(std::string_view name);

}  // namespace kasumida
