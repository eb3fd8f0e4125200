#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/read/byte_source.h"

namespace kasumida {

// What went wrong with an archive, for the window to say in its own words.
enum class ZipProblem {
    NotAZip,      // no zip archive at all
    Malformed,    // the archive's structure is broken or cut short
    Unsupported,  // a compression method other than stored or deflate, or an archive split into parts
    Encrypted,    // the entry is protected by a password
    Damaged,      // the entry's data do not decode, or not to its size and CRC-32
    TooLarge,     // the entry is larger than the caller allows
};

// Every failure of the zip reader, with an English description.
class ZipError : public Error {
public:
    ZipError(ZipProblem problem, const std::string& description) : Error(description), problem_(problem) {}
    ZipProblem Problem() const { return problem_; }

private:
    ZipProblem problem_;
};

struct ZipEntry {
    std::string name;               // the bytes as stored (UTF-8 when flag bit 11 is set, else the packer's code page)
    std::string displayName;        // UTF-8 for showing to the user
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;         // uncompressed
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;       // 0 stored, 8 deflate; others are listed but cannot be extracted
    std::uint64_t localHeaderOffset = 0;
    bool encrypted = false;
    // Where the archive's next record begins (another entry's local header,
    // or the central directory), as the listing found it: the entry's header
    // and data must end before it. 0 in an entry not read from a listing,
    // which is then held to the archive's end.
    std::uint64_t nextRecordOffset = 0;
};

// True when the first bytes look like a zip archive (local file header "PK\3\4", or an empty archive "PK\5\6").
bool LooksLikeZip(std::span<const char> head);

// Reads the central directory (zip64 included). Throws ZipError when the
// archive is malformed or its entries' data overlap, Error when the source
// cannot be read. A source of unknown size is read through once here, and
// not again to extract the entries listed.
std::vector<ZipEntry> ListZipEntries(ByteSource& archive);

// Inflates one entry into memory, checking its size and CRC-32 and that its
// local header agrees with the central directory. Memory is taken as the data
// fill it, and an entry that declares more than land-use data compress to is
// refused before anything is inflated. Throws ZipError when the data are
// damaged, the method or encryption is not supported, or the entry is larger
// than sizeLimit bytes.
std::vector<char> ExtractZipEntry(ByteSource& archive, const ZipEntry& entry, std::uint64_t sizeLimit);

// The first `length` bytes (at most 64 KiB) of an entry, inflating only as
// much as they need, after the same checks of its local header: for a file
// whose header tells what the rest holds. Empty when the entry is shorter,
// encrypted, of another method, or damaged where they lie; the rest is not
// checked (no CRC-32), so the bytes are only as good as a header read first.
std::vector<char> ReadZipEntryPrefix(ByteSource& archive, const ZipEntry& entry, std::size_t length);

// A stored name as UTF-8: kept when it is UTF-8 already, else read as CP932
// (Japanese archives), else with its odd bytes written as \xNN. Control
// characters are written as \xNN too, so that a name cannot break a message's lines.
std::string ZipDisplayName(std::string_view stored);

}  // namespace kasumida
