#include "core/read/zip/zip_archive.h"

#include <iconv.h>
#include <libdeflate.h>

#include <algorithm>
#include <cassert>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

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
constexpr std::uint16_t kFlagDataDescriptor = 1 << 3;
constexpr std::uint16_t kFlagStrongEncryption = 1 << 6;

// How many times its deflate data an entry may declare. Land-use data pack
// far less: unified text 12 to 17 times, a first-level mesh of sea alone 45
// (2006 layout) to 80 (1976 layout); attribute tables about 9, and 140 with
// every field 254 characters wide. Deflate itself reaches 1032, which a
// bomb uses to make a small archive ask for gigabytes. Small entries get
// room of their own, as a short run of one byte packs beyond any ratio.
constexpr std::uint64_t kLargestRatio = 256;
constexpr std::uint64_t kSmallEntry = 64 * 1024;
// The room first given to inflated data: ordinary land-use data fill it
// in one go, and data that declare more than this are given more only once
// they have filled it, so that a size that lies costs nothing up front.
constexpr std::uint64_t kFirstRoomRatio = 64;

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

// Sets where each entry's records must end, and refuses entries whose local
// header and data reach into another entry's: the bomb that lets many entries
// share one stretch of deflate data, inflated once for each. Entries whose
// header lies outside the part of the archive before the central directory
// are refused when they are extracted.
void PlaceEntries(std::vector<ZipEntry>& entries, std::uint64_t directoryOffset)
{
    std::vector<ZipEntry*> byOffset;
    byOffset.reserve(entries.size());
    for (ZipEntry& entry : entries)
        byOffset.push_back(&entry);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const ZipEntry* a, const ZipEntry* b) { return a->localHeaderOffset < b->localHeaderOffset; });
    for (std::size_t i = 0; i < byOffset.size(); ++i) {
        ZipEntry& entry = *byOffset[i];
        const bool last = i + 1 == byOffset.size() || byOffset[i + 1]->localHeaderOffset >= directoryOffset;
        entry.nextRecordOffset = last ? directoryOffset : byOffset[i + 1]->localHeaderOffset;
        if (last)
            continue;
        // The least the entry takes: its local header with the name, and its data.
        const std::uint64_t room = entry.nextRecordOffset - entry.localHeaderOffset;
        const std::uint64_t header = kLocalHeaderSize + entry.name.size();
        if (header > room || entry.compressedSize > room - header)
            Fail(ZipProblem::Malformed, "entries of the zip archive overlap");
    }
}

// The most an entry may declare for deflatedSize bytes of deflate data.
std::uint64_t LargestDeclaredSize(std::uint64_t deflatedSize)
{
    if (deflatedSize > (std::numeric_limits<std::uint64_t>::max() - kSmallEntry) / kLargestRatio)
        return std::numeric_limits<std::uint64_t>::max();
    return deflatedSize * kLargestRatio + kSmallEntry;
}

// Reads the entry's local header and holds it to the central directory, where
// a reader that trusts one of the two sees other data than one that trusts the
// other. Returns where the entry's data begin.
std::uint64_t CheckLocalHeader(ByteSource& archive, const ZipEntry& entry, const std::string& name)
{
    std::array<char, kLocalHeaderSize> header;
    ReadAt(archive, entry.localHeaderOffset, header);
    if (!HasSignature(header, 0, kLocalHeader))
        Fail(ZipProblem::Malformed, "the local header of the entry " + name + " is missing");
    const auto flags = static_cast<std::uint16_t>(Field(header, 6, 2));
    if ((flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0)
        Fail(ZipProblem::Encrypted, "the entry " + name + " is encrypted");
    if (Field(header, 8, 2) != entry.method)
        Fail(ZipProblem::Malformed, "the two headers of the entry " + name + " disagree on its compression method");
    const auto nameLength = static_cast<std::size_t>(Field(header, 26, 2));
    const auto extraLength = static_cast<std::size_t>(Field(header, 28, 2));
    std::vector<char> fields(nameLength + extraLength);
    ReadAt(archive, entry.localHeaderOffset + kLocalHeaderSize, fields);
    if (std::string_view(fields.data(), nameLength) != entry.name)
        Fail(ZipProblem::Malformed, "the two headers of the entry " + name + " disagree on its name");
    // With a data descriptor the local header leaves the sizes and CRC-32
    // to the record after the data; without one it must state them.
    if ((flags & kFlagDataDescriptor) == 0) {
        ZipEntry local;
        local.crc32 = static_cast<std::uint32_t>(Field(header, 14, 4));
        local.compressedSize = Field(header, 18, 4);
        local.size = Field(header, 22, 4);
        std::uint64_t disk = 0;
        ReadZip64Extra(std::span<const char>(fields).subspan(nameLength), local, disk);
        if (local.crc32 != entry.crc32 || local.compressedSize != entry.compressedSize || local.size != entry.size)
            Fail(ZipProblem::Malformed, "the two headers of the entry " + name + " disagree on its sizes or CRC-32");
    }
    return entry.localHeaderOffset + kLocalHeaderSize + nameLength + extraLength;
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// The deflate data inflated, which must give exactly size bytes. Room is
// taken as the data fill it: first what ordinary land-use data need, then
// more only when that is full, so that memory follows the bytes the stream
// really produces rather than the size the archive declares.
std::vector<char> Inflated(std::span<const char> deflated, std::uint64_t size, const std::string& name)
{
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        throw std::bad_alloc();
    const std::uint64_t firstRoom = deflated.size() > (std::numeric_limits<std::uint64_t>::max() - kSmallEntry) / kFirstRoomRatio
                                        ? size
                                        : deflated.size() * kFirstRoomRatio + kSmallEntry;
    std::vector<char> data;
    for (std::uint64_t room = std::min(size, firstRoom);; room = std::min(size, room * 4)) {
        // The room of a try that fell short goes before the next is taken.
        data.clear();
        data.shrink_to_fit();
        data.resize(static_cast<std::size_t>(room));
        const bool whole = room == size;
        std::size_t produced = 0;
        const libdeflate_result result = libdeflate_deflate_decompress_ex(
            decompressor.get(), deflated.data(), deflated.size(), data.data(), data.size(), nullptr, whole ? nullptr : &produced);
        if (result == LIBDEFLATE_SUCCESS && whole)
            return data;
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE && !whole)
            continue;
        const char* why = result == LIBDEFLATE_BAD_DATA            ? "its deflate data do not decode"
                          : result == LIBDEFLATE_INSUFFICIENT_SPACE ? "its data decode to more bytes than declared"
                                                                    : "its data decode to fewer bytes than declared";
        Fail(ZipProblem::Damaged, "the entry " + name + " is damaged: " + why);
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

std::vector<char> ReadZipEntryPrefix(ByteSource& archive, const ZipEntry& entry, std::size_t length)
{
    assert(length <= 64 * 1024);
    if (entry.encrypted || (entry.method != 0 && entry.method != 8) || entry.size < length)
        return {};
    try {
        const std::string name = "\"" + entry.displayName + "\"";
        const std::uint64_t dataOffset = CheckLocalHeader(archive, entry, name);
        if (entry.method == 0) {
            std::vector<char> head(length);
            ReadAt(archive, dataOffset, head);
            return head;
        }
        // Decoding stops when the output is full. Until then every byte
        // written is final, and a full output holds the first `length`
        // bytes whatever came last when it has room for the longest item
        // beyond them (a match is at most 258 bytes, a stored block at most
        // 65,535); twice as many bytes of deflate fill it (no code is longer
        // than 15 bits) unless the entry ends first. Recognising a file reads
        // the first 4 KiB of several entries: the room is kept to what they need.
        const std::size_t room = length + 65535 + 258;
        const std::size_t input = 2 * room;
        const bool cut = entry.compressedSize > input;
        std::vector<char> deflated(cut ? input : static_cast<std::size_t>(entry.compressedSize));
        ReadAt(archive, dataOffset, deflated);
        std::vector<char> out(room);
        const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
        if (!decompressor)
            throw std::bad_alloc();
        std::size_t produced = 0;
        const libdeflate_result result = libdeflate_deflate_decompress(
            decompressor.get(), deflated.data(), deflated.size(), out.data(), out.size(), &produced);
        const bool full = result == LIBDEFLATE_INSUFFICIENT_SPACE || (result == LIBDEFLATE_BAD_DATA && cut);
        if (!full && (result != LIBDEFLATE_SUCCESS || produced < length))
            return {};
        out.resize(length);
        return out;
    } catch (const ZipError&) {
        return {};
    }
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
    PlaceEntries(entries, directory.offset);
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
    if (entry.method == 0 && entry.compressedSize != entry.size)
        Fail(ZipProblem::Damaged, "the stored entry " + name + " has two different sizes");
    if (entry.method == 8 && entry.size > LargestDeclaredSize(entry.compressedSize))
        Fail(ZipProblem::Damaged, "the entry " + name + " declares " + std::to_string(entry.size) + " bytes from " +
                                      std::to_string(entry.compressedSize) + ", more than land-use data pack into");

    const std::uint64_t limit = entry.nextRecordOffset != 0 ? entry.nextRecordOffset : ArchiveSize(archive);
    if (entry.localHeaderOffset > limit || limit - entry.localHeaderOffset < kLocalHeaderSize)
        Fail(ZipProblem::Malformed, "the local header of the entry " + name + " lies outside the archive");
    const std::uint64_t dataOffset = CheckLocalHeader(archive, entry, name);
    if (dataOffset > limit || entry.compressedSize > limit - dataOffset)
        Fail(ZipProblem::Malformed, "the data of the entry " + name + " run past the end of the archive");

    std::vector<char> data;
    if (entry.method == 0) {
        data.resize(static_cast<std::size_t>(entry.size));
        ReadAt(archive, dataOffset, data);
    } else {
        const auto size = static_cast<std::size_t>(entry.compressedSize);
        const auto deflated = std::make_unique_for_overwrite<char[]>(size);
        ReadAt(archive, dataOffset, {deflated.get(), size});
        data = Inflated({deflated.get(), size}, entry.size, name);
    }
    if (libdeflate_crc32(0, data.data(), data.size()) != entry.crc32)
        Fail(ZipProblem::Damaged, "the entry " + name + " is damaged: its CRC-32 does not match");
    return data;
}

}  // namespace kasumida
