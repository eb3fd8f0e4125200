// Feeds arbitrary bytes as a land-use data file through RenderLandUseMap and
// checks what must hold for any input: no memory or undefined-behaviour fault
// (the sanitizers), one progress call per line, every mesh code 8 characters
// of valid UTF-8, and the same picture and codes when the bytes reach the
// reader split across two reads.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/land_use_map.h"

namespace {

using namespace kasumida;

// The reader's buffer size: a line running across it must read as any other.
constexpr std::size_t kReadChunk = 64 * 1024;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "land_use_map_fuzz: %s\n", what);
    std::abort();
}

// A file in memory, reachable by a path through /proc/self/fd.
class MemoryFile {
public:
    explicit MemoryFile(std::string_view bytes) : fd_(::memfd_create("kasumida-fuzz", MFD_CLOEXEC))
    {
        if (fd_ < 0)
            Fail("memfd_create failed");
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written <= 0)
                Fail("writing the memory file failed");
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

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

// Lines in the file: every carriage return ends one, and whatever follows the
// last one (less the line feed of a CR LF pair) is one more.
std::size_t LineCount(std::string_view bytes)
{
    std::size_t count = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\r', start)) != std::string_view::npos; start = end + 1)
        ++count;
    std::string_view tail = bytes.substr(start);
    if (count > 0 && !tail.empty() && tail.front() == '\n')
        tail.remove_prefix(1);
    return count + (tail.empty() ? 0 : 1);
}

// Renders bytes onto surface and returns the mesh codes progress was given.
std::vector<std::string> Render(std::string_view bytes, const LandUseColorTable& colors, RasterSurface& surface)
{
    std::vector<std::string> meshCodes;
    const MemoryFile file(bytes);
    try {
        const JobOutcome outcome = RenderLandUseMap(file.Path(), surface, colors, [&](std::string_view code) {
            if (Utf8Length(code) != 8)
                Fail("a mesh code is not 8 characters of valid UTF-8");
            meshCodes.emplace_back(code);
            return JobControl::Continue;
        });
        if (outcome != JobOutcome::Completed)
            Fail("the rendering did not complete");
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        Fail("a readable regular file was refused");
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
    static RasterSurface plainSurface(kMapSize, kMapSize, kBlack);
    static RasterSurface shiftedSurface(kMapSize, kMapSize, kBlack);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string> plain = Render(bytes, *colors, plainSurface);
    if (plain.size() != LineCount(bytes))
        Fail("progress was not called once per line");

    // The same bytes behind one filler record sized so that the read buffer
    // ends at a point inside them chosen by their content.
    if (size + 10 > kReadChunk)
        return 0;
    const std::size_t split = std::hash<std::string_view>{}(bytes) % (size + 1);
    std::string shiftedBytes(kReadChunk - split - 2, 'x');
    shiftedBytes += "\r\n";
    shiftedBytes += bytes;
    const std::vector<std::string> shifted = Render(shiftedBytes, *colors, shiftedSurface);

    // The filler paints its block black, as the cleared surface already is.
    if (shifted.empty() || shifted.front() != "xxxxxxxx" ||
        !std::equal(plain.begin(), plain.end(), shifted.begin() + 1, shifted.end()))
        Fail("the mesh codes change when the bytes are split across reads");
    const auto pixels = plainSurface.Pixels();
    if (std::memcmp(pixels.data(), shiftedSurface.Pixels().data(), pixels.size_bytes()) != 0)
        Fail("the picture changes when the bytes are split across reads");
    return 0;
}
