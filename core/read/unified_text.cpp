#include "core/read/unified_text.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace kasumida {

namespace {

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A field of blanks and at most 9 digits; nullopt when it is anything else.
std::optional<long long> Number(std::string_view field)
{
    field = Trim(field);
    if (field.empty() || field.size() > 9 || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    for (const char c : field)
        value = value * 10 + (c - '0');
    return value;
}

// The line at the start of text without its line end, and whether a line
// feed ended it within text.
std::string_view FirstLine(std::string_view text, bool& ended)
{
    const auto end = text.find('\n');
    ended = end != std::string_view::npos;
    std::string_view line = text.substr(0, end);
    if (ended && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

// Whether all eight characters are digits. With no byte at 0x80 or above,
// adding a constant to each byte cannot carry into the next, and the high
// bit of each sum tells whether the byte reached a bound.
bool AllDigits(std::string_view eight)
{
    std::uint64_t x;
    std::memcpy(&x, eight.data(), 8);
    const std::uint64_t digit = (x + kOnes * (0x80 - '0')) & ~(x + kOnes * (0x80 - '9' - 1));
    return (x & kHigh) == 0 && (digit & kHigh) == kHigh;
}

// Whether every character is 0-9 or A-G, sixteen at a time (the compiler's
// vector types, which become SIMD instructions where the processor has them).
// Bytes of 0x80 and above are negative as signed chars and fail every test.
bool AllCellCharacters(std::string_view cells)
{
    using Bytes = signed char __attribute__((vector_size(16)));
    Bytes bad{};
    const auto check = [&](const char* p) {
        Bytes x;
        std::memcpy(&x, p, sizeof x);
        bad |= ~(((x > '0' - 1) & (x < '9' + 1)) | ((x > 'A' - 1) & (x < 'G' + 1)));
    };
    std::size_t i = 0;
    for (; i + sizeof(Bytes) <= cells.size(); i += sizeof(Bytes))
        check(cells.data() + i);
    if (i < cells.size())
        check(cells.data() + cells.size() - sizeof(Bytes));  // overlaps checked bytes, which is harmless
    std::uint64_t halves[2];
    std::memcpy(halves, &bad, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

}  // namespace

std::optional<UnifiedTextHeader> ParseUnifiedTextHeader(std::span<const char> head, std::string& why)
{
    const std::string_view text(head.data(), head.size());
    bool ended = false;
    const std::string_view line = FirstLine(text, ended);
    if (line.size() < 33) {
        why = "the header record is shorter than 33 characters";
        return std::nullopt;
    }
    if (line.substr(0, 3) != "H  ") {
        why = "the first line is not a header record (layer code H)";
        return std::nullopt;
    }
    if (Trim(line.substr(23, 2)) != "4") {
        why = "the kind of data is not 4 (mesh)";
        return std::nullopt;
    }
    const auto year = Number(line.substr(25, 4));
    if (!year) {
        why = "the year is not a number";
        return std::nullopt;
    }
    const auto lineLength = Number(line.substr(29, 4));
    if (!lineLength) {
        why = "the characters per line are not a number";
        return std::nullopt;
    }
    if (*lineLength < kUnifiedMinLineLength) {
        why = "the characters per line (" + std::to_string(*lineLength) + ") are fewer than " +
              std::to_string(kUnifiedMinLineLength);
        return std::nullopt;
    }
    if (ended) {
        bool secondEnded = false;
        const std::string_view second = FirstLine(text.substr(text.find('\n') + 1), secondEnded);
        // A second line cut off by the end of head can only be too long.
        if ((secondEnded && static_cast<long long>(second.size()) != *lineLength) ||
            (!secondEnded && static_cast<long long>(second.size()) > *lineLength + 1)) {
            why = "the second line does not have the " + std::to_string(*lineLength) +
                  " characters per line the header gives";
            return std::nullopt;
        }
    }

    UnifiedTextHeader header;
    header.maker = std::string(Trim(line.substr(3, 10)));
    header.dataCode = std::string(Trim(line.substr(13, 10)));
    header.year = static_cast<int>(*year);
    header.lineLength = static_cast<int>(*lineLength);
    header.totalLines = line.size() > 33 ? Number(line.substr(33, 8)).value_or(0) : 0;
    return header;
}

std::string_view Describe(UnifiedRecordCheck check)
{
    switch (check) {
    case UnifiedRecordCheck::Placed:
        return "placed";
    case UnifiedRecordCheck::WrongLength:
        return "line length differs from the header";
    case UnifiedRecordCheck::LayerCodeNotM:
        return "layer code not M";
    case UnifiedRecordCheck::MeshSizeNot3:
        return "mesh size not 3";
    case UnifiedRecordCheck::MeshCodeNotDigits:
        return "mesh code not 8 digits";
    case UnifiedRecordCheck::MeshCodeOutside:
        return "second-level mesh digit not 0-7";
    case UnifiedRecordCheck::BadCell:
        return "cell not 0-9 or A-G";
    }
    return "unknown";
}

UnifiedRecordCheck CheckUnifiedRecord(std::string_view line, int lineLength, UnifiedRecord& record)
{
    if (line.size() != static_cast<std::size_t>(lineLength))
        return UnifiedRecordCheck::WrongLength;
    const std::string_view start = line.substr(0, 5);
    if (start != "M   3" && start != "M  3 ") {
        if (line.substr(0, 3) != "M  ")
            return UnifiedRecordCheck::LayerCodeNotM;
        return UnifiedRecordCheck::MeshSizeNot3;
    }
    const std::string_view code = line.substr(5, 8);
    if (!AllDigits(code))
        return UnifiedRecordCheck::MeshCodeNotDigits;
    if (code[4] > '7' || code[5] > '7')
        return UnifiedRecordCheck::MeshCodeOutside;
    const std::string_view cells = line.substr(line.size() - kUnifiedCells);
    if (!AllCellCharacters(cells))
        return UnifiedRecordCheck::BadCell;

    const auto digit = [&](std::size_t i) { return code[i] - '0'; };
    record.firstLevelMesh = 1000 * digit(0) + 100 * digit(1) + 10 * digit(2) + digit(3);
    record.south = 100 * digit(4) + 10 * digit(6);
    record.west = 100 * digit(5) + 10 * digit(7);
    record.cells = cells;
    return UnifiedRecordCheck::Placed;
}


void UnifiedCellCodes(const UnifiedRecord& record, std::span<std::uint8_t, kUnifiedCells> codes)
{
    // Sixteen cells at a time, as AllCellCharacters: a letter's code lies 7
    // below its distance from '0'. The last piece overlaps the one before.
    using Bytes = signed char __attribute__((vector_size(16)));
    const auto convert = [&](std::size_t at) {
        Bytes x;
        std::memcpy(&x, record.cells.data() + at, sizeof x);
        const Bytes code = x - '0' + ((x > '9') & 7) * -1;
        std::memcpy(codes.data() + at, &code, sizeof code);
    };
    for (std::size_t at = 0; at + sizeof(Bytes) <= codes.size(); at += sizeof(Bytes))
        convert(at);
    convert(codes.size() - sizeof(Bytes));
}

void ReadUnifiedLines(ByteSource& source, std::uint64_t offset, std::uint64_t size, std::size_t keep,
                      UnifiedLineSink& sink, std::span<char> buffer)
{
    assert(buffer.size() >= UnifiedReadRoom(static_cast<int>(keep)));
    source.Seek(offset);
    char* const start = buffer.data();
    std::uint64_t position = offset;    // of the next byte to read
    std::uint64_t lineOffset = offset;  // where the current line starts
    std::size_t held = 0;               // bytes of the current line at the start of buffer
    bool overlong = false;              // the current line was too long to hold
    std::uint64_t remaining = size;
    for (;;) {
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - held, remaining));
        const std::size_t count = room > 0 ? source.Read(buffer.subspan(held, room)) : 0;
        if (count == 0) {
            if (held > 0 || overlong)
                sink.Line(lineOffset, overlong ? std::string_view() : std::string_view(start, held), overlong);
            sink.End(position);
            return;
        }
        if (size != UINT64_MAX)
            remaining -= count;
        const std::uint64_t bufferOffset = position - held;
        position += count;

        const char* lineStart = start;
        const char* p = start + held;
        const char* const end = start + held + count;
        while (const auto* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
            std::string_view line(lineStart, static_cast<std::size_t>(lineEnd - lineStart));
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            sink.Line(lineOffset, overlong ? std::string_view() : line, overlong);
            overlong = false;
            lineStart = p = lineEnd + 1;
            lineOffset = bufferOffset + static_cast<std::uint64_t>(lineStart - start);
        }
        held = static_cast<std::size_t>(end - lineStart);
        if (overlong || held > keep + 1) {
            overlong = true;
            held = 0;
        } else {
            std::memmove(start, lineStart, held);
        }
    }
}

}  // namespace kasumida
