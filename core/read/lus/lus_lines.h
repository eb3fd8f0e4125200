#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/read/byte_source.h"
#include "core/read/land_use_index.h"

namespace kasumida {

// Characters of a .lus record line that are read; the rest of a line is passed over.
inline constexpr std::size_t kRecordLength = 210;
inline constexpr std::size_t kMeshCodeLength = 8;

// One line of a .lus file, fitted: its first `width` characters, filled up
// with blanks. A Shift_JIS double-byte character takes one position; in text
// it stands as kDoubleByte (no digit, no blank), in meshCode it is kept whole
// as (lead << 8) | trail for the status line.
struct LusLine {
    static constexpr unsigned char kDoubleByte = 0xFF;

    std::uint64_t offset = 0;  // where the line starts in the source
    std::size_t length = 0;    // characters the line had, up to the width
    std::array<unsigned char, kRecordLength> text{};
    std::array<std::uint16_t, kMeshCodeLength> meshCode{};
};

// Consecutive whole lines of one shape, straight from the read buffer:
// `count` lines of `length` bytes each, the first at `first` (`offset` in
// the source), each followed by its line end and `stride` bytes from the
// one before. None holds a line end, and the first min(length, width)
// bytes of each are its characters: none is 0x80 or above, so no byte
// pairs with another. The line after the last starts at first + count x
// stride. Of the bytes the sink takes only as digits (LeadingDigits) the
// reader knows nothing: from a line where they are not, nothing holds.
struct LusLineRun {
    const char* first = nullptr;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::size_t stride = 0;
    std::size_t count = 0;
};

// Receives the lines of a .lus file in order.
class LusLineSink {
public:
    virtual ~LusLineSink() = default;
    // Returns false to stop reading.
    virtual bool Line(const LusLine& line) = 0;
    // A sink that takes runs reads the usual lines of a large file without
    // their being copied one by one into a LusLine. It returns how many of
    // the run's first lines it took, as Line would have taken them (and
    // without stopping); the rest come again, the next one through Line.
    virtual bool TakesRuns() const { return false; }
    virtual std::size_t Lines(const LusLineRun& run) { static_cast<void>(run); return 0; }
    // How many of a line's first bytes the sink takes a line only when they
    // are all digits: the reader leaves them to it, and a run may then hold
    // lines that are not of its shape, the sink taking none from the first.
    virtual std::size_t LeadingDigits() const { return 0; }
    // Where the data ended: the end of the source, or the start of the line
    // holding the end-of-file mark. Not called after a stop.
    virtual void End(std::uint64_t offset) { static_cast<void>(offset); }
};

struct LusReading {
    LineEnd lineEnd = LineEnd::CarriageReturn;
    bool completed = true;  // false: the sink stopped it
};

// Reads a whole .lus file from its start (seeking there first), fitting each line to `width`
// characters (at most kRecordLength). Lines end at a carriage return, which
// swallows a line feed right after it; a file with no carriage return at all
// but some line feed is read again from the start with line feeds ending the
// lines. A line that starts with the byte 0x1A ends the data.
LusReading ReadLusLines(ByteSource& source, std::size_t width, LusLineSink& sink);

// Reads only the lines in [offset, offset + size), which must start at a
// line start, with the line end the whole file was read with; buffer is the
// room to read into. Returns false when the sink stopped it.
bool ReadLusLines(ByteSource& source, std::uint64_t offset, std::uint64_t size, LineEnd lineEnd,
                  std::size_t width, LusLineSink& sink, std::span<char> buffer);


// The mesh code of a line as UTF-8 text, for the status line: ASCII as it
// stands, double-byte and other high characters converted from Shift_JIS
// (CP932), U+FFFD where that fails.
class MeshCodeText {
public:
    MeshCodeText() = default;
    ~MeshCodeText();
    MeshCodeText(const MeshCodeText&) = delete;
    MeshCodeText& operator=(const MeshCodeText&) = delete;

    std::string_view operator()(const LusLine& line);

private:
    void AppendConverted(std::uint16_t c);
    void Append(std::string_view utf8);

    void* converter_ = nullptr;  // an iconv_t, opened on first use
    bool converterFailed_ = false;
    std::array<char, 4 * kMeshCodeLength> text_{};
    std::size_t length_ = 0;
};

}  // namespace kasumida
