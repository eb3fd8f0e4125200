/*
 * Reads a dBASE table held in memory, by way of shapelib. Hooks serve the table and an optional
 * .cpg text from memory during a single DBFOpenLL call. A thread-local pointer carries the bytes
 * into the hooks, and it is cleared as soon as the call returns. DbfTable keeps each field's name,
 * type, width and offset, and bounds the record count by the bytes present. It then finds fields
 * by a name given in both UTF-8 and code page 932, trying the declared encoding first.
 * TableHasFields checks wanted names against raw header bytes without shapelib.
 */
#include "core/read/shapefile/dbf_table.h"

#include <shapefil.h>

#include <algorithm>
#include <cstring>

#include "core/error.h"
#include "core/read/zip/zip_archive.h"

namespace kasumida {
namespace {

// shapelib reads through hooks that take no context of their own: the bytes
// of the files it may open are put here for the length of one opening.
struct MemoryFiles {
    std::span<const char> dbf;
    std::span<const char> cpg;
};
// Points to a local of OpenDbf only while DBFOpenLL runs; because it is thread_local, tables
// opened at once on different threads stay apart.
thread_local const MemoryFiles* tCurrentFiles = nullptr;

// One opened file; position is the next byte to read, never past bytes.size().
struct MemoryFile {
    std::span<const char> bytes;
    std::size_t position = 0;
};

bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() &&
           std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

// Opens only for reading and only names ending in .dbf, or in .cpg when one was given. Any other
// name, or an access containing w, a or +, gets nullptr. Each file is a new MemoryFile that
// CloseMemory deletes.
SAFile OpenMemory(const char* name, const char* access)
{
    if (tCurrentFiles == nullptr || std::strpbrk(access, "wa+") != nullptr)
        return nullptr;
    std::span<const char> bytes;
    if (EndsWithNoCase(name, ".dbf"))
        bytes = tCurrentFiles->dbf;
    else if (EndsWithNoCase(name, ".cpg") && tCurrentFiles->cpg.data() != nullptr)
        bytes = tCurrentFiles->cpg;
    else
        return nullptr;
    return reinterpret_cast<SAFile>(new MemoryFile{bytes});
}

// Copies whole items only: size 32 and count 3 with 70 bytes left copies 64 bytes and returns 2,
// leaving 6 bytes unread.
SAOffset ReadMemory(void* out, SAOffset size, SAOffset count, SAFile file)
{
    auto& memory = *reinterpret_cast<MemoryFile*>(file);
    if (size == 0)
        return 0;
    const std::size_t left = memory.bytes.size() - memory.position;
    const std::size_t items = std::min<std::size_t>(count, left / size);
    if (items == 0)
        return 0;
    std::memcpy(out, memory.bytes.data() + memory.position, items * size);
    memory.position += items * size;
    return items;
}

// Every write reports 0 items written.
SAOffset WriteMemory(void*, SAOffset, SAOffset, SAFile) { return 0; }

SAOffset SeekMemory(SAFile file, SAOffset offset, int whence)
{
    auto& memory = *reinterpret_cast<MemoryFile*>(file);
    std::size_t base = 0;
    if (whence == SEEK_CUR)
        base = memory.position;
    else if (whence == SEEK_END)
        base = memory.bytes.size();
    // shapelib seeks within the file it has sized; a seek past the end is
    // kept at the end, so that the read there finds nothing.
    const std::size_t to = offset > memory.bytes.size() - std::min(base, memory.bytes.size())
                               ? memory.bytes.size()
                               : base + offset;
    // With 100 bytes, SEEK_CUR by 20 from 90 lands at 100, as does SEEK_SET to 150; every seek
    // reports success.
    memory.position = to;
    return 0;
}

SAOffset TellMemory(SAFile file) { return reinterpret_cast<MemoryFile*>(file)->position; }
int FlushMemory(SAFile) { return 0; }
int CloseMemory(SAFile file)
{
    delete reinterpret_cast<MemoryFile*>(file);
    return 0;
}
// Removing a file always fails, error messages are dropped, and numbers are parsed with strtod.
int RemoveNothing(const char*) { return -1; }
void IgnoreError(const char*) {}
double ReadDouble(const char* text) { return std::strtod(text, nullptr); }

struct DbfCloser {
    void operator()(DBFInfo* dbf) const { DBFClose(dbf); }
};

// The name is fixed, so OpenMemory serves the table by its .dbf ending and any .cpg name with the
// cpg bytes. Once DBFOpenLL returns, no further open finds any data.
std::unique_ptr<DBFInfo, DbfCloser> OpenDbf(std::span<const char> bytes, const std::optional<std::string>& cpg)
{
    SAHooks hooks{};
    hooks.FOpen = OpenMemory;
    hooks.FRead = ReadMemory;
    hooks.FWrite = WriteMemory;
    hooks.FSeek = SeekMemory;
    hooks.FTell = TellMemory;
    hooks.FFlush = FlushMemory;
    hooks.FClose = CloseMemory;
    hooks.Remove = RemoveNothing;
    hooks.Error = IgnoreError;
    hooks.Atof = ReadDouble;
    // An absent cpg gives a span with no data, which OpenMemory refuses; a present but empty one
    // is served as an empty file.
    const MemoryFiles files{bytes, cpg ? std::span<const char>(*cpg) : std::span<const char>()};
    tCurrentFiles = &files;
    std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFOpenLL("table.dbf", "rb", &hooks));
    tCurrentFiles = nullptr;
    return dbf;
}

// A .cpg file, or the language driver byte in the table's header, names the
// encoding of its text.
TextEncoding DeclaredEncoding(std::span<const char> dbf, const std::optional<std::string>& cpg)
{
    // A .cpg, when given, decides alone even when it is not recognised. It is lowercased with '-',
    // '_', spaces and line ends dropped, so "Shift_JIS\r\n" becomes "shiftjis", read as Cp932.
    if (cpg) {
        std::string key;
        for (const char c : *cpg)
            if (c != '-' && c != '_' && c != ' ' && c != '\r' && c != '\n' && c != '\t')
                key += AsciiLower(c);
        if (key == "utf8" || key == "65001")
            return TextEncoding::Utf8;
        if (key == "932" || key == "cp932" || key == "sjis" || key == "shiftjis" || key == "windows31j" ||
            key == "ansi932" || key == "ms932")
            return TextEncoding::Cp932;
        return TextEncoding::Unknown;
    }
    // Language driver 0x13: Japanese Shift-JIS (code page 932).
    if (dbf.size() > 29 && static_cast<unsigned char>(dbf[29]) == 0x13)
        return TextEncoding::Cp932;
    return TextEncoding::Unknown;
}

// Thrown when shapelib cannot open the table or when a field lies outside a record.
constexpr const char* kDamaged = "属性テーブル（.dbf）が壊れているため、読み込めません。";

}  // namespace

// shapelib is used only to read the descriptions, and it is closed when dbf leaves scope. first_
// points into bytes, so they must stay alive while it is used.
DbfTable::DbfTable(std::span<const char> bytes, const std::optional<std::string>& cpg)
    : declared_(DeclaredEncoding(bytes, cpg))
{
    const auto dbf = OpenDbf(bytes, cpg);
    if (!dbf)
        throw Error(kDamaged);
    for (int i = 0; i < DBFGetFieldCount(dbf.get()); ++i) {
        // Zeroed so the name read ends with a NUL.
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0;
        int decimals = 0;
        DBFGetFieldInfo(dbf.get(), i, name, &width, &decimals);
        fields_.push_back({name, ZipDisplayName(name), DBFGetNativeFieldType(dbf.get(), i), width, decimals,
                           static_cast<std::size_t>(dbf->panFieldOffset[i])});
    }
    recordLength_ = static_cast<std::size_t>(std::max(dbf->nRecordLength, 0));
    const std::size_t header = static_cast<std::size_t>(std::max(dbf->nHeaderLength, 0));
    // Every field must end within the record, or reading its bytes from a record would overrun it.
    for (const Field& field : fields_)
        if (field.width < 0 || field.offset + static_cast<std::size_t>(field.width) > recordLength_)
            throw Error(kDamaged);
    announced_ = static_cast<std::size_t>(std::max(DBFGetRecordCount(dbf.get()), 0));
    // Counts only whole records present: a header of 97, records of 50 and 1000 bytes give 18, and
    // an announced 20 is cut to 18.
    const std::size_t whole = recordLength_ > 0 && bytes.size() > header ? (bytes.size() - header) / recordLength_ : 0;
    records_ = std::min(whole, announced_);
    // A header longer than the data leaves first_ at the end of the bytes.
    first_ = bytes.data() + std::min(bytes.size(), header);
}

DbfTable::~DbfTable() = default;

// Returns the index of the first field whose name matches, or -1 if none does. The declared
// encoding is tried first, with UTF-8 first when none is declared.
int DbfTable::Find(std::string_view utf8, std::string_view cp932)
{
    const TextEncoding order[] = {declared_ == TextEncoding::Cp932 ? TextEncoding::Cp932 : TextEncoding::Utf8,
                                  declared_ == TextEncoding::Cp932 ? TextEncoding::Utf8 : TextEncoding::Cp932};
    for (const TextEncoding encoding : order)
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (FieldNameIs(fields_[i].stored, encoding == TextEncoding::Utf8 ? utf8 : cp932)) {
                // Marks a match made only through the undeclared encoding; identical names in both
                // encodings tell nothing, so they are not marked.
                undeclared_ |= declared_ != TextEncoding::Unknown && encoding != declared_ && utf8 != cp932;
                return static_cast<int>(i);
            }
    return -1;
}

// Shown names in 「」, joined by 、; an empty string when there are no fields.
std::string DbfTable::FieldList() const
{
    std::string list;
    for (const Field& field : fields_)
        list += (list.empty() ? "「" : "、「") + field.shown + "」";
    return list;
}

// Matches without regard to ASCII case. A stored name must equal the wanted one, or, when the
// wanted name is longer than 11 bytes, be a prefix of it at least 9 bytes long. Example: a 10-byte
// stored prefix of a 15-byte name matches, and an 8-byte one does not.
bool FieldNameIs(std::string_view stored, std::string_view encoded)
{
    if (stored.empty() || stored.size() > encoded.size())
        return false;
    if (!std::equal(stored.begin(), stored.end(), encoded.begin(),
                    [](char a, char b) { return AsciiLower(a) == AsciiLower(b); }))
        return false;
    constexpr std::size_t kLongestFieldName = 11;
    return stored.size() == encoded.size() || (encoded.size() > kLongestFieldName && stored.size() + 3 > kLongestFieldName);
}

bool TableHasFields(std::span<const char> head, std::span<const std::pair<std::string_view, std::string_view>> names)
{
    // dBASE III and later without or with a memo file.
    if (head.size() < 32 || (head[0] != 0x03 && head[0] != static_cast<char>(0x83)))
        return false;
    // A 32-byte header, then a 32-byte descriptor per field (its name in the
    // first 11 bytes, NUL-padded) up to a 0x0D.
    std::vector<std::string_view> stored;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
    const std::size_t headerLength = byte(8) | static_cast<std::size_t>(byte(9)) << 8;
    // The bound is tested before head[at], so the loop never reads past the given bytes or the
    // header.
    for (std::size_t at = 32; at + 32 <= std::min(head.size(), headerLength) && head[at] != '\x0D'; at += 32) {
        const std::string_view field(head.data() + at, 11);
        stored.push_back(field.substr(0, std::min(field.find('\0'), field.size())));
    }
    // Each wanted name must match some field in one of its two encodings; an empty list of names
    // gives true.
    return std::all_of(names.begin(), names.end(), [&](const auto& name) {
        return std::any_of(stored.begin(), stored.end(), [&](std::string_view s) {
            return FieldNameIs(s, name.first) || FieldNameIs(s, name.second);
        });
    });
}

}  // namespace kasumida
