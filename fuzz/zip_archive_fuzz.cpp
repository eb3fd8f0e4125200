// Feeds arbitrary bytes to the zip reader and, as a raw deflate stream, to
// libdeflate and the previous decoder. Hostile archives must be refused with
// ZipError, never read out of bounds; whatever is extracted must have its
// declared size and CRC-32, and the same comes out when the bytes arrive in
// small reads. A stream one decoder takes must give the same bytes in the other.

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/read/byte_source.h"
#include "core/read/zip/inflate.h"
#include "core/read/zip/zip_archive.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace kasumida;

[[noreturn]] void Fail(const char* what) { fuzz::Fail("zip_archive_fuzz", what); }

// Small enough that a run stays quick, large enough for the seeds' entries.
constexpr std::uint64_t kSizeLimit = 1 << 20;

struct Outcome {
    std::vector<char> data;
    std::optional<ZipProblem> problem;
    bool operator==(const Outcome&) const = default;
};

Outcome Extract(ByteSource& source, const ZipEntry& entry)
{
    try {
        return {ExtractZipEntry(source, entry, kSizeLimit), std::nullopt};
    } catch (const ZipError& error) {
        return {{}, error.Problem()};
    }
}

bool SameEntry(const ZipEntry& a, const ZipEntry& b)
{
    return a.name == b.name && a.displayName == b.displayName && a.compressedSize == b.compressedSize && a.size == b.size &&
           a.crc32 == b.crc32 && a.method == b.method && a.localHeaderOffset == b.localHeaderOffset &&
           a.encrypted == b.encrypted && a.nextRecordOffset == b.nextRecordOffset;
}

void ReadAsZip(std::string_view bytes)
{
    const auto whole = MemorySource(bytes);
    std::vector<ZipEntry> entries;
    try {
        entries = ListZipEntries(*whole);
    } catch (const ZipError&) {
        return;
    }
    fuzz::SplitSource split(bytes);
    const std::vector<ZipEntry> splitEntries = ListZipEntries(split);
    if (splitEntries.size() != entries.size() ||
        !std::equal(entries.begin(), entries.end(), splitEntries.begin(), SameEntry))
        Fail("the entries change when the bytes come in small reads");

    for (std::size_t i = 0; i < std::min<std::size_t>(entries.size(), 16); ++i) {
        const ZipEntry& entry = entries[i];
        const Outcome outcome = Extract(*whole, entry);
        if (!outcome.problem && (outcome.data.size() != entry.size || libdeflate_crc32(0, outcome.data.data(), outcome.data.size()) != entry.crc32))
            Fail("an extracted entry differs from its declared size or CRC-32");
        if (Extract(split, entry) != outcome)
            Fail("an entry extracts differently when the bytes come in small reads");
    }
}

// The stream's bytes by the previous decoder, which must fill exactly size
// bytes; nothing when it refuses the stream.
std::optional<std::vector<char>> Previous(std::string_view bytes, std::size_t size)
{
    try {
        return Inflate({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, size);
    } catch (const InflateError&) {
        return std::nullopt;
    }
}

libdeflate_decompressor* Decompressor()
{
    static libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
    return decompressor;
}

// The bytes as a deflate stream. libdeflate takes streams that use a code
// left out of an incomplete Huffman code, where zlib and the previous
// decoder refuse them: that is garbage the CRC-32 catches. Beyond that the
// two must agree: a stream the previous decoder took must decode to the same
// bytes, whether its bytes come whole or in small reads.
void ReadAsDeflate(std::string_view bytes)
{
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(LargestInflatedSize(bytes.size()), 33 * 1024));
    static std::vector<char> out;
    out.assign(room, 0);
    std::size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(Decompressor(), bytes.data(), bytes.size(), out.data(), out.size(), nullptr, &produced);
    const auto previous = Previous(bytes, result == LIBDEFLATE_SUCCESS ? produced : room);
    if (previous && result != LIBDEFLATE_SUCCESS)
        Fail("libdeflate refuses a stream the previous decoder decodes");
    if (!previous)
        return;
    if (!std::equal(previous->begin(), previous->end(), out.begin()))
        Fail("libdeflate and the previous decoder decode a stream to different bytes");
    std::vector<char> split(previous->size());
    fuzz::SplitSource pieces(bytes);
    try {
        Inflate(pieces, bytes.size(), split);
    } catch (const InflateError&) {
        Fail("a deflate stream decoded whole is refused in small reads");
    }
    if (split != *previous)
        Fail("a deflate stream decodes differently when the bytes come in small reads");
}

// The bytes deflated by libdeflate at a level the first byte chooses: a
// valid stream, which both decoders must give back as it was.
void RoundTrip(std::string_view bytes)
{
    if (bytes.empty())
        return;
    static std::array<libdeflate_compressor*, 13> compressors{};
    const std::size_t level = static_cast<unsigned char>(bytes[0]) % compressors.size();
    if (!compressors[level])
        compressors[level] = libdeflate_alloc_compressor(static_cast<int>(level));
    bytes.remove_prefix(1);
    std::vector<char> deflated(libdeflate_deflate_compress_bound(compressors[level], bytes.size()));
    deflated.resize(libdeflate_deflate_compress(compressors[level], bytes.data(), bytes.size(), deflated.data(), deflated.size()));
    const std::string_view stream(deflated.data(), deflated.size());
    const auto previous = Previous(stream, bytes.size());
    if (!previous || !std::equal(previous->begin(), previous->end(), bytes.begin(), bytes.end()))
        Fail("the previous decoder does not give back what libdeflate deflated");
    std::vector<char> out(bytes.size());
    if (libdeflate_deflate_decompress(Decompressor(), stream.data(), stream.size(), out.data(), out.size(), nullptr) !=
            LIBDEFLATE_SUCCESS ||
        !std::equal(out.begin(), out.end(), bytes.begin(), bytes.end()))
        Fail("libdeflate does not give back what it deflated");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadAsZip(bytes);
    ReadAsDeflate(bytes);
    RoundTrip(bytes);
    return 0;
}
