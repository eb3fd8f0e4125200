#include "core/read/zip/zip_archive.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/read/zip/crc32.h"
#include "core/read/zip/inflate.h"

namespace kasumida {

namespace {

// Record signatures and the fixed part of each record.
constexpr std::string_view kLocalHeader = "PK\3\4";
constexpr std::string_view kCentralHeader = "PK\1\2";
constexpr std::string_view kEnd = "PK\5\6";
constexpr std::string_view kZip64End = "PK\6\6";
constexpr std::string_view kZip64Locator = "PK\6\7";
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kLongestComment = 0xFFFF;

constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kFlagEncrypted = 1 << 0;
constexpr std::uint16_t kFlagStrongEncryption = 1 << 6;

[[noreturn]] void Fail(ZipProblem problem, const std::string& what) { throw ZipError(problem, what); }

// A little-endian field of width bytes at `at`; a field past the record's end
// means the record is cut short.
std::uint64_t Field(std::span<const char> record, std::size_t at, std::size_t width)
{
    if (at > record.size() || width > record.size() - at)
        Fail(ZipProblem::Malformed, "a record of the zip archive is cut short");
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(record[at + i]);
    return value;
}

bool HasSignature(std::span<const char> record, std::size_t at, std::string_view signature)
{
    return at <= record.size() && record.size() - at >= 4 && std::string_view(record.data() + at, 4) == signature;
}

void ReadAt(ByteSource& archive, std::uint64_t offset, std::span<char> out)
{
    archive.Seek(offset);
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t count = archive.Read(out.subspan(done));
        if (count == 0)
            Fail(ZipProblem::Malformed, "the zip archive ends early");
        done += count;
    }
}

std::uint64_t ArchiveSize(ByteSource& archive)
{
    if (const auto size = archive.Size())
        return *size;
    archive.Seek(0);
    std::vector<char> buffer(64 * 1024);
    std::uint64_t size = 0;
    while (const std::size_t count = archive.Read(buffer))
        size += count;
    return size;
}

// The end of central directory record: the last one whose comment ends the
// archive, else the last one whose comment fits in it (some tools append bytes).
std::optional<std::size_t> FindEnd(std::span<const char> tail)
{
    std::optional<std::size_t> fitting;
    for (std::size_t at = tail.size() >= kEndSize ? tail.size() - kEndSize + 1 : 0; at-- > 0;) {
        if (!HasSignature(tail, at, kEnd))
            continue;
        const std::uint64_t end = at + kEndSize + Field(tail, at + 20, 2);
        if (end == tail.size())
            return at;
        if (end < tail.size() && !fitting)
            fitting = at;
    }
    return fitting;
}

struct Directory {
    std::uint64_t entries;
    std::uint64_t offset;
    std::uint64_t size;
};

Directory ReadDirectoryPlace(ByteSource& archive, std::uint64_t archiveSize)
{
    const auto tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(archiveSize, kEndSize + kLongestComment));
    std::vector<char> tail(tailSize);
    ReadAt(archive, archiveSize - tailSize, tail);
    const auto at = FindEnd(tail);
    if (!at) {
        std::array<char, 4> head{};
        if (archiveSize >= head.size())
            ReadAt(archive, 0, head);
        if (std::string_view(head.data(), head.size()) == kLocalHeader)
            Fail(ZipProblem::Malformed, "the zip archive has no central directory; it may be cut short");
        Fail(ZipProblem::NotAZip, "the file is not a zip archive");
    }
    const std::span<const char> end = std::span<const char>(tail).subspan(*at);
    std::uint64_t disk = Field(end, 4, 2);
    std::uint64_t directoryDisk = Field(end, 6, 2);
    std::uint64_t diskEntries = Field(end, 8, 2);
    Directory directory{Field(end, 10, 2), Field(end, 16, 4), Field(end, 12, 4)};
    const std::uint64_t endOffset = archiveSize - tailSize + *at;
    // The central directory must end where the next record begins.
    std::uint64_t directoryEnd = endOffset;

    // Archives with sizes, offsets or counts too large for the end record
    // hold the true values in a zip64 end record, found by a locator right
    // before the end record.
    if (endOffset >= kZip64LocatorSize) {
        std::array<char, kZip64LocatorSize> locator;
        ReadAt(archive, endOffset - kZip64LocatorSize, locator);
        if (HasSignature(locator, 0, kZip64Locator)) {
            const std::uint64_t recordOffset = Field(locator, 8, 8);
            if (Field(locator, 16, 4) > 1)
                Fail(ZipProblem::Unsupported, "the zip archive is split into several files");
            if (endOffset - kZip64LocatorSize < kZip64EndSize || recordOffset > endOffset - kZip64LocatorSize - kZip64EndSize)
                Fail(ZipProblem::Malformed, "the zip64 end record lies outside the archive");
            std::array<char, kZip64EndSize> record;
            ReadAt(archive, recordOffset, record);
            if (!HasSignature(record, 0, kZip64End))
                Fail(ZipProblem::Malformed, "the zip64 end record is missing");
            disk = Field(record, 16, 4);
            directoryDisk = Field(record, 20, 4);
            diskEntries = Field(record, 24, 8);
            directory = {Field(record, 32, 8), Field(record, 48, 8), Field(record, 40, 8)};
            directoryEnd = recordOffset;
        }
    }
    if (disk != 0 || directoryDisk != 0 || diskEntries != directory.entries)
        Fail(ZipProblem::Unsupported, "the zip archive is split into several files");
    if (directory.offset > directoryEnd || directory.size > directoryEnd - directory.offset)
        Fail(ZipProblem::Malformed, "the central directory of the zip archive lies outside the file");
    if (directory.entries > directory.size / kCentralHeaderSize)
        Fail(ZipProblem::Malformed, "the central directory of the zip archive is too small for its entries");
    return directory;
}

// Values too large for their field in a central header are 0xFFFF… there
// and follow in the zip64 extra field, in a fixed order, only those that are.
void ReadZip64Extra(std::span<const char> extra, ZipEntry& entry, std::uint64_t& disk)
{
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint64_t id = Field(extra, at, 2);
        const std::uint64_t length = Field(extra, at + 2, 2);
        if (length > extra.size() - at - 4)
            Fail(ZipProblem::Malformed, "an extra field of the zip archive is cut short");
        if (id == kZip64Extra) {
            const std::span<const char> values = extra.subspan(at + 4, static_cast<std::size_t>(length));
            std::size_t next = 0;
            const auto take = [&](std::uint64_t& value, std::uint64_t marker, std::size_t width) {
                if (value == marker) {
                    value = Field(values, next, width);
                    next += width;
                }
            };
            take(entry.size, 0xFFFFFFFF, 8);
            take(entry.compressedSize, 0xFFFFFFFF, 8);
            take(entry.localHeaderOffset, 0xFFFFFFFF, 8);
            take(disk, 0xFFFF, 4);
            return;
        }
        at += 4 + static_cast<std::size_t>(length);
    }
}

bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t lowest = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            lowest = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        std::uint32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::optional<std::string> FromCp932(std::string_view stored)
{
    const iconv_t converter = ::iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string input(stored);
    // A CP932 character of one or two bytes becomes at most three in UTF-8.
    std::string output(3 * input.size(), '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    output.resize(output.size() - outLeft);
    return output;
}

std::string Escaped(std::string_view text, bool keepHighBytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !keepHighBytes)) {
            escaped += "\\x";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

bool LooksLikeZip(std::span<const char> head)
{
    return HasSignature(head, 0, kLocalHeader) || HasSignature(head, 0, kEnd);
}

std::string ZipDisplayName(std::string_view stored)
{
    if (IsUtf8(stored))
        return Escaped(stored, true);
    if (const auto decoded = FromCp932(stored))
        return Escaped(*decoded, true);
    return Escaped(stored, false);
}

std::vector<ZipEntry> ListZipEntries(ByteSource& archive)
{
    const Directory directory = ReadDirectoryPlace(archive, ArchiveSize(archive));
    std::vector<char> bytes(static_cast<std::size_t>(directory.size));
    ReadAt(archive, directory.offset, bytes);
    const std::span<const char> all(bytes);

    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<std::size_t>(directory.entries));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory.entries; ++i) {
        if (!HasSignature(all, at, kCentralHeader))
            Fail(ZipProblem::Malformed, "an entry of the zip archive's central directory is broken");
        const std::span<const char> header = all.subspan(at);
        const auto nameLength = static_cast<std::size_t>(Field(header, 28, 2));
        const auto extraLength = static_cast<std::size_t>(Field(header, 30, 2));
        const auto commentLength = static_cast<std::size_t>(Field(header, 32, 2));
        const std::size_t recordSize = kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (recordSize > header.size())
            Fail(ZipProblem::Malformed, "an entry of the zip archive's central directory is cut short");

        ZipEntry entry;
        const auto flags = static_cast<std::uint16_t>(Field(header, 8, 2));
        entry.method = static_cast<std::uint16_t>(Field(header, 10, 2));
        entry.crc32 = static_cast<std::uint32_t>(Field(header, 16, 4));
        entry.compressedSize = Field(header, 20, 4);
        entry.size = Field(header, 24, 4);
        entry.localHeaderOffset = Field(header, 42, 4);
        entry.encrypted = (flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
        entry.name.assign(header.data() + kCentralHeaderSize, nameLength);
        entry.displayName = ZipDisplayName(entry.name);
        std::uint64_t disk = Field(header, 34, 2);
        ReadZip64Extra(header.subspan(kCentralHeaderSize + nameLength, extraLength), entry, disk);
        if (disk != 0)
            Fail(ZipProblem::Unsupported, "the zip archive is split into several files");
        entries.push_back(std::move(entry));
        at += recordSize;
    }
    return entries;
}

std::vector<char> ExtractZipEntry(ByteSource& archive, const ZipEntry& entry, std::uint64_t sizeLimit)
{
    const std::string name = "\"" + entry.displayName + "\"";
    if (entry.encrypted)
        Fail(ZipProblem::Encrypted, "the entry " + name + " is encrypted");
    if (entry.method != 0 && entry.method != 8)
        Fail(ZipProblem::Unsupported, "the entry " + name + " uses compression method " + std::to_string(entry.method) +
                                          "; only stored and deflate entries can be read");
    if (entry.size > sizeLimit)
        Fail(ZipProblem::TooLarge, "the entry " + name + " is " + std::to_string(entry.size) +
                                       " bytes long, more than the " + std::to_string(sizeLimit) + " bytes allowed");

    const std::uint64_t archiveSize = ArchiveSize(archive);
    if (entry.localHeaderOffset > archiveSize || archiveSize - entry.localHeaderOffset < kLocalHeaderSize)
        Fail(ZipProblem::Malformed, "the local header of the entry " + name + " lies outside the archive");
    std::array<char, kLocalHeaderSize> header;
    ReadAt(archive, entry.localHeaderOffset, header);
    if (!HasSignature(header, 0, kLocalHeader))
        Fail(ZipProblem::Malformed, "the local header of the entry " + name + " is missing");
    if ((Field(header, 6, 2) & (kFlagEncrypted | kFlagStrongEncryption)) != 0)
        Fail(ZipProblem::Encrypted, "the entry " + name + " is encrypted");
    if (Field(header, 8, 2) != entry.method)
        Fail(ZipProblem::Malformed, "the two headers of the entry " + name + " disagree on its compression method");
    // The sizes and CRC-32 of the central directory hold; the local header may
    // leave them to a data descriptor after the data.
    const std::uint64_t dataOffset = entry.localHeaderOffset + kLocalHeaderSize + Field(header, 26, 2) + Field(header, 28, 2);
    if (dataOffset > archiveSize || entry.compressedSize > archiveSize - dataOffset)
        Fail(ZipProblem::Malformed, "the data of the entry " + name + " run past the end of the archive");

    if (entry.method == 0 && entry.compressedSize != entry.size)
        Fail(ZipProblem::Damaged, "the stored entry " + name + " has two different sizes");
    if (entry.method == 8 && entry.size > LargestInflatedSize(entry.compressedSize))
        Fail(ZipProblem::Damaged, "the entry " + name + " declares more bytes than its data can hold");
    std::vector<char> data(static_cast<std::size_t>(entry.size));
    if (entry.method == 0) {
        ReadAt(archive, dataOffset, data);
    } else {
        archive.Seek(dataOffset);
        try {
            Inflate(archive, entry.compressedSize, data);
        } catch (const InflateError& error) {
            Fail(ZipProblem::Damaged, "the entry " + name + " is damaged (" + error.what() + ")");
        }
    }
    if (Crc32(data) != entry.crc32)
        Fail(ZipProblem::Damaged, "the entry " + name + " is damaged: its CRC-32 does not match");
    return data;
}

}  // namespace kasumida
