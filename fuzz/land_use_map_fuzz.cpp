// Feeds arbitrary bytes as a land-use data file through RenderLandUseMap and
// checks what must hold for any input: no memory or undefined-behaviour fault
// (the sanitizers), one progress call per line as the reading rules count
// them, every mesh code 8 characters of valid UTF-8, and the same picture and
// codes when the bytes reach the reader in many small reads.
//
// The surfaces are small parts of the map (its north-west corner, its
// western edge down to just above the south-west block, its northern edge),
// chosen by the input: clearing a whole 800 x 800 map twice per input would
// cost more than everything else, and records that fall off a surface
// exercise the clipping. Lines without digits, which the fuzzer makes most,
// land in the south-west block, on none of them: their painting would cost
// the most (every cell store is watched by the sanitizers) and find the least.

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>

#include "core/read/byte_source.h"
#include "core/error.h"
#include "core/draw/land_use_map.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/lus_reference.h"

namespace {

using namespace kasumida;

[[noreturn]] void Fail(const char* what) { fuzz::Fail("land_use_map_fuzz", what); }

// Number of code points if text is valid UTF-8 (shortest forms, no
// surrogates), otherwise -1.
int Utf8Length(std::string_view text)
{
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t minimum = 0;
        char32_t value = 0;
        if (b < 0x80) {
            length = 1, value = b;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, value = b & 0x1Fu;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, value = b & 0x0Fu;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, value = b & 0x07u;
        } else {
            return -1;
        }
        if (i + length > text.size())
            return -1;
        for (std::size_t j = 1; j < length; ++j) {
            const auto next = static_cast<unsigned char>(text[i + j]);
            if ((next & 0xC0) != 0x80)
                return -1;
            value = (value << 6) | (next & 0x3Fu);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return -1;
        i += length;
    }
    return count;
}

// The mesh codes progress was given, as their number and a hash of them in
// order (no allocation per record: the sanitizers make that the dearest part).
struct MeshCodes {
    std::size_t count = 0;
    std::uint64_t hash = 14695981039346656037u;
    bool operator==(const MeshCodes&) const = default;
};

// Renders from source onto surface and returns the mesh codes progress was given.
MeshCodes Render(ByteSource& source, const LandUseColorTable& colors, RasterSurface& surface)
{
    MeshCodes meshCodes;
    try {
        const JobOutcome outcome = RenderLandUseMap(source, surface, colors, [&](std::string_view code) {
            ++meshCodes.count;
            // Eight ASCII characters, the usual case, are taken as one word.
            std::uint64_t word = 0;
            if (code.size() == 8)
                std::memcpy(&word, code.data(), 8);
            if (code.size() == 8 && (word & 0x8080808080808080u) == 0) {
                meshCodes.hash = (meshCodes.hash ^ word) * 1099511628211u;
                return JobControl::Continue;
            }
            if (Utf8Length(code) != 8)
                Fail("a mesh code is not 8 characters of valid UTF-8");
            for (const char c : code)
                meshCodes.hash = (meshCodes.hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
            meshCodes.hash = (meshCodes.hash ^ 0xFFu) * 1099511628211u;  // 0xFF never occurs in UTF-8
            return JobControl::Continue;
        });
        if (outcome != JobOutcome::Completed)
            Fail("the rendering did not complete");
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        Fail("bytes in memory were refused");
    }
    return meshCodes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // On the heap, so that an index past the table is caught. The surfaces
    // live across runs, as in the program; every rendering clears its own.
    static const auto colors = [] {
        auto table = std::make_unique<LandUseColorTable>();
        InitLandUseColors(*table);
        return table;
    }();
    static RasterSurface wholeSurfaces[] = {{160, 120, kBlack}, {13, 789, kBlack}, {805, 13, kBlack}};
    static RasterSurface splitSurfaces[] = {{160, 120, kBlack}, {13, 789, kBlack}, {805, 13, kBlack}};
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t shape = std::hash<std::string_view>{}(bytes) % std::size(wholeSurfaces);
    RasterSurface& wholeSurface = wholeSurfaces[shape];
    RasterSurface& splitSurface = splitSurfaces[shape];

    const auto whole = MemorySource(bytes);
    const MeshCodes codes = Render(*whole, *colors, wholeSurface);
    if (codes.count != reference::CountLusLines(bytes))
        Fail("progress was not called once per line");

    fuzz::SplitSource split(bytes);
    if (Render(split, *colors, splitSurface) != codes)
        Fail("the mesh codes change when the bytes come in small reads");
    const auto pixels = wholeSurface.Pixels();
    if (std::memcmp(pixels.data(), splitSurface.Pixels().data(), pixels.size_bytes()) != 0)
        Fail("the picture changes when the bytes come in small reads");
    return 0;
}
