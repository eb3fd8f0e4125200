// Feeds arbitrary bytes to the zip reader. Hostile archives must be refused
// with ZipError, never read out of bounds; whatever is extracted must have its
// declared size and CRC-32, and the same comes out when the bytes arrive in
// small reads.

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/read/byte_source.h"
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
        if (!outcome.problem && (outcome.data.size() != entry.size ||
                                 libdeflate_crc32(0, outcome.data.data(), outcome.data.size()) != entry.crc32))
            Fail("an extracted entry differs from its declared size or CRC-32");
        if (Extract(split, entry) != outcome)
            Fail("an entry extracts differently when the bytes come in small reads");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ReadAsZip(bytes);
    return 0;
}
