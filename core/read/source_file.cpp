/*
 * Gives the program one way to reach the files it reads, whether a file stands on its own or lies
 * inside a zip archive. PlainFile wraps one ByteSource and finds neighbouring files through an
 * OpenBeside callback. EntryFile is one entry of a zip archive, and each EntryFile of an archive
 * shares one Archive holding the archive's bytes and listing. ListSourceFiles looks at a source's
 * Head to decide which of the two it becomes, and FindSourceFile picks an entry back out by its
 * stored name. Head caches the result of each subclass's Prefix.
 */
#include "core/read/source_file.h"

#include <algorithm>
#include <array>

#include "core/error.h"

namespace kasumida {
namespace {

// Only ASCII letters change, so the bytes of multibyte UTF-8 characters pass through untouched.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Cased(std::string_view text, char (*convert)(char))
{
    std::string out(text);
    for (char& c : out)
        c = convert(c);
    return out;
}

// The sizes are compared first because std::equal with three iterators reads b only as far as a's
// length.
bool SameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// A path inside an archive split at its last slash: the folder with its
// slash, and the file's name.
std::pair<std::string_view, std::string_view> SplitEntry(std::string_view path)
{
    // Both slash kinds split the path, so "a/b\c.dbf" gives the folder "a/b\" and the name
    // "c.dbf", and a path with no slash gives an empty folder.
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return {path.substr(0, start), path.substr(start)};
}

std::string TooLarge(std::string_view name)
{
    return "「" + std::string(name) + "」は、大きすぎるため読み込めません。";
}

// Bytes unpacked from an archive, owned for as long as they are read.
class UnpackedSource final : public ByteSource {
public:
    // bytes_ is declared before source_, so it is filled before source_ is made from it.
    explicit UnpackedSource(std::vector<char> bytes) : bytes_(std::move(bytes)), source_(MemorySource(bytes_)) {}
    std::size_t Read(std::span<char> buffer) override { return source_->Read(buffer); }
    void Seek(std::uint64_t offset) override { source_->Seek(offset); }
    std::optional<std::uint64_t> Size() const override { return source_->Size(); }
    std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer) override { return source_->ReadAt(offset, buffer); }
    bool ReadsAtOffsetsConcurrently() const override { return source_->ReadsAtOffsetsConcurrently(); }

private:
    std::vector<char> bytes_;
    std::unique_ptr<ByteSource> source_;
};

class PlainFile final : public SourceFile {
public:
    PlainFile(std::shared_ptr<ByteSource> bytes, std::string name, std::string folderName, OpenBeside beside)
        : SourceFile(std::move(name), std::move(folderName), {}), bytes_(std::move(bytes)), beside_(std::move(beside))
    {
    }

    std::shared_ptr<ByteSource> Open(const ProgressSource::Report&) override
    {
        // Every Open hands out the same shared source, so it is rewound first and all its holders
        // share one position.
        bytes_->Seek(0);
        return bytes_;
    }

    std::vector<char> Prefix(std::size_t length) override { return ReadFirstBytes(*bytes_, length); }

    std::unique_ptr<SourceFile> Beside(std::string_view extension) override
    {
        if (!beside_)
            return nullptr;
        const std::string stem(StemOf(Name()));
        // The case of the chosen file's own extension first.
        const bool upper = !Name().empty() && Name().back() >= 'A' && Name().back() <= 'Z';
        const std::string lower = Cased(extension, Lower), capital = Cased(extension, Upper);
        for (const std::string& candidate : upper ? std::array{capital, lower} : std::array{lower, capital})
            if (std::unique_ptr<ByteSource> bytes = beside_(stem + candidate))
                return std::make_unique<PlainFile>(std::shared_ptr<ByteSource>(std::move(bytes)), stem + candidate,
                                                   FolderName(), beside_);
        return nullptr;
    }

private:
    std::shared_ptr<ByteSource> bytes_;
    OpenBeside beside_;
};

// What an archive's files share: the archive and its listing, read once.
struct Archive {
    std::shared_ptr<ByteSource> bytes;
    std::vector<ZipEntry> entries;
    std::string stem;  // the archive's name without extension
};

class EntryFile final : public SourceFile {
public:
    // The shown name and folder come from displayName, while Entry() keeps the stored name that
    // FindSourceFile matches on.
    EntryFile(std::shared_ptr<const Archive> archive, std::size_t index)
        : SourceFile(std::string(SplitEntry(archive->entries[index].displayName).second), FolderOf(*archive, index),
                     archive->entries[index].name),
          archive_(std::move(archive)), index_(index)
    {
    }

    std::shared_ptr<ByteSource> Open(const ProgressSource::Report& progress) override
    {
        std::optional<std::vector<char>> bytes = Unpack(progress);
        if (!bytes)
            return nullptr;
        return std::make_shared<UnpackedSource>(std::move(*bytes));
    }

    // Overriding the base keeps the unpacked vector from being copied again through a ByteSource.
    // The limit is checked only after the whole entry is unpacked, which is itself capped at
    // kLargestZipEntry.
    std::optional<std::vector<char>> Bytes(std::uint64_t limit, const ProgressSource::Report& progress) override
    {
        std::optional<std::vector<char>> bytes = Unpack(progress);
        if (bytes && bytes->size() > limit)
            throw Error(TooLarge(Name()));
        return bytes;
    }

    std::vector<char> Prefix(std::size_t length) override
    {
        // The requested length is clamped to the entry's size, so a short entry is never asked for
        // more bytes than it holds.
        return ReadZipEntryPrefix(*archive_->bytes, Entry_(),
                                  static_cast<std::size_t>(std::min<std::uint64_t>(length, Entry_().size)));
    }

    std::unique_ptr<SourceFile> Beside(std::string_view extension) override
    {
        // The match uses stored names, not display names. Folder, stem and extension are compared
        // in any case, the entry itself is skipped, and the first match in listing order wins, so
        // "d/X.shp" with ".dbf" finds "D/x.DBF".
        const auto [folder, name] = SplitEntry(Entry_().name);
        const std::string_view stem = StemOf(name);
        for (std::size_t i = 0; i < archive_->entries.size(); ++i) {
            const auto [otherFolder, otherName] = SplitEntry(archive_->entries[i].name);
            if (i != index_ && SameNoCase(otherFolder, folder) && SameNoCase(StemOf(otherName), stem) &&
                SameNoCase(otherName.substr(StemOf(otherName).size()), extension))
                return std::make_unique<EntryFile>(archive_, i);
        }
        return nullptr;
    }

    // An archive whose size is unknown reports 0.
    std::uint64_t ArchiveSize() const override { return archive_->bytes->Size().value_or(0); }

    std::optional<ZipProblem> Problem() override
    {
        const ZipEntry& entry = Entry_();
        // The checks run from cheapest to dearest. Methods 0 (stored) and 8 (deflate) are the only
        // ones read, and Damaged is reported only for a non-empty entry whose head cannot be read.
        if (entry.encrypted)
            return ZipProblem::Encrypted;
        if (entry.method != 0 && entry.method != 8)
            return ZipProblem::Unsupported;
        if (entry.size > kLargestZipEntry)
            return ZipProblem::TooLarge;
        if (entry.size > 0 && Head().empty())
            return ZipProblem::Damaged;
        return std::nullopt;
    }

private:
    const ZipEntry& Entry_() const { return archive_->entries[index_]; }

    std::optional<std::vector<char>> Unpack(const ProgressSource::Report& progress)
    {
        // A progress that is empty is replaced by one that always continues, so ProgressSource
        // always has something to call.
        ProgressSource reading(*archive_->bytes, progress ? progress : [](std::uint64_t) { return JobControl::Continue; });
        std::vector<char> bytes;
        try {
            bytes = ExtractZipEntry(reading, Entry_(), kLargestZipEntry);
        } catch (const ZipError&) {
            // A stop makes the archive look cut short.
            if (reading.Stopped())
                return std::nullopt;
            throw;
        }
        // A stop that raised no error still throws the partly unpacked bytes away.
        if (reading.Stopped())
            return std::nullopt;
        return bytes;
    }

    static std::string FolderOf(const Archive& archive, std::size_t index)
    {
        // For the stem "x" and the displayName "sub/a.dbf", this gives "x/sub/", keeping the
        // folder's trailing slash. For an entry at the top of the archive it gives "x" alone.
        const std::string_view folder = SplitEntry(archive.entries[index].displayName).first;
        return folder.empty() ? archive.stem : archive.stem + "/" + std::string(folder);
    }

    std::shared_ptr<const Archive> archive_;
    std::size_t index_;
};

// Entries that are files of the archive's own: not folders, nor the
// resource forks macOS packs beside them.
bool IsOwnFile(const ZipEntry& entry)
{
    // Stored names ending in '/' are folder entries.
    if (entry.name.empty() || entry.name.back() == '/' || entry.name.starts_with("__MACOSX/"))
        return false;
    return !SplitEntry(entry.name).second.starts_with("._");
}

}  // namespace

std::optional<std::vector<char>> SourceFile::Bytes(std::uint64_t limit, const ProgressSource::Report& progress)
{
    const std::shared_ptr<ByteSource> source = Open(progress);
    if (!source)
        return std::nullopt;
    std::vector<char> bytes;
    // Space is reserved only when the size is known and within the limit, so a huge declared size
    // never allocates.
    if (const auto size = source->Size(); size && *size <= limit)
        bytes.reserve(static_cast<std::size_t>(*size));
    // Open may return a shared source that was read before, so reading starts from the beginning.
    source->Seek(0);
    std::array<char, 64 * 1024> buffer;
    while (const std::size_t count = source->Read(buffer)) {
        // The limit is checked before each chunk is appended, so the vector never grows past the
        // limit.
        if (bytes.size() + count > limit)
            throw Error(TooLarge(Name()));
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return bytes;
}

std::span<const char> SourceFile::Head()
{
    // An empty prefix is cached as well, so a head that could not be read is never tried again.
    if (!head_)
        head_ = Prefix(kHeadBytes);
    return *head_;
}

bool HasExtension(std::string_view name, std::string_view extension)
{
    return name.size() >= extension.size() && SameNoCase(name.substr(name.size() - extension.size()), extension);
}

std::string_view StemOf(std::string_view name)
{
    // The last dot decides, so "a.b.shp" gives "a.b". A name with no dot is returned whole.
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::unique_ptr<SourceFile> OwnFile(std::shared_ptr<ByteSource> bytes, std::string name, std::string folderName,
                                    OpenBeside beside)
{
    return std::make_unique<PlainFile>(std::move(bytes), std::move(name), std::move(folderName), std::move(beside));
}

std::unique_ptr<SourceFile> OwnFile(const std::filesystem::path& path)
{
    // The file is opened at once, so a missing file throws here. The callback keeps its own copy
    // of the folder and turns only FileNotFound into nullptr; every other error passes through.
    std::shared_ptr<ByteSource> bytes = OpenFileSource(path);
    const std::filesystem::path folder = path.parent_path();
    return OwnFile(std::move(bytes), PathText(path.filename()), PathText(folder.filename()),
                   [folder](const std::string& name) -> std::unique_ptr<ByteSource> {
                       try {
                           return OpenFileSource(folder / std::filesystem::path(name));
                       } catch (const FileNotFound&) {
                           return nullptr;
                       }
                   });
}

std::vector<std::unique_ptr<SourceFile>> ListSourceFiles(std::unique_ptr<SourceFile> source)
{
    std::vector<std::unique_ptr<SourceFile>> files;
    if (!LooksLikeZip(source->Head())) {
        files.push_back(std::move(source));
        return files;
    }
    auto archive = std::make_shared<Archive>();
    // The archive is opened once, without progress, and listed once. A ZipError from the listing
    // leaves this function.
    archive->bytes = source->Open();
    archive->entries = ListZipEntries(*archive->bytes);
    archive->stem = std::string(StemOf(source->Name()));
    // The EntryFiles keep their indices into the full listing, so folders and resource forks are
    // skipped without renumbering.
    for (std::size_t i = 0; i < archive->entries.size(); ++i)
        if (IsOwnFile(archive->entries[i]))
            files.push_back(std::make_unique<EntryFile>(archive, i));
    return files;
}

std::unique_ptr<SourceFile> FindSourceFile(std::unique_ptr<SourceFile> source, const std::string& entry)
{
    if (entry.empty())
        return source;
    std::vector<std::unique_ptr<SourceFile>> files;
    try {
        files = ListSourceFiles(std::move(source));
    } catch (const ZipError&) {
        throw Error("ZIPファイルが壊れているため、「" + ZipDisplayName(entry) + "」を読み込めません。");
    }
    // Entries are matched by their stored name, and the first match is returned.
    for (std::unique_ptr<SourceFile>& file : files)
        if (file->Entry() == entry)
            return std::move(file);
    throw Error("ZIPファイルの中に「" + ZipDisplayName(entry) + "」がなくなっています。\rファイルを指定しなおしてください。");
}

}  // namespace kasumida
