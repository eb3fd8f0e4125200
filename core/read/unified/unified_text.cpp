#include "core/read/unified/unified_text.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "core/read/unified/record_shape.h"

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

// The line at the start of text without its line end, whether its end lay
// within text, and where the next line starts.
std::string_view FirstLine(std::string_view text, LineEnd lineEnd, bool& ended, std::size_t& next)
{
    const auto end = text.find(lineEnd == LineEnd::LineFeed ? '\n' : '\r');
    ended = end != std::string_view::npos;
    next = ended ? end + 1 : text.size();
    std::string_view line = text.substr(0, end);
    if (lineEnd == LineEnd::LineFeed && ended && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The first-level mesh and the block of a mesh code already known to be
// eight digits with second-level digits 0-7.
[[gnu::always_inline]] inline void Place(const char* code, UnifiedRecord& record)
{
    const auto digit = [&](std::size_t i) { return code[i] - '0'; };
    record.firstLevelMesh = 1000 * digit(0) + 100 * digit(1) + 10 * digit(2) + digit(3);
    record.south = 100 * digit(4) + 10 * digit(6);
    record.west = 100 * digit(5) + 10 * digit(7);
}

[[gnu::always_inline]] inline bool AllCellCharacters(const char* cells)
{
    Bytes16 bad{};
    for (std::size_t at = 0; at + 16 <= kUnifiedCells; at += 16)
        CellCodes16(LoadBytes16(cells + at), bad);
    CellCodes16(LoadBytes16(cells + kUnifiedCells - 16), bad);
    return !AnyByteSet(bad);
}

// The usual record at once, in place: exactly lineLength characters, then
// the file's line end. Whatever this accepts, CheckUnifiedRecord places the
// same way once the line has been split off; the rest goes the plain way.
// Only bytes before `end` are read.
[[gnu::always_inline]] inline bool FastRecord(const char* line, const char* end, std::size_t lineLength, LineEnd lineEnd, UnifiedScan scan,
                UnifiedRecord& record, std::size_t& stride)
{
    if (static_cast<std::size_t>(end - line) <= lineLength)
        return false;
    const char terminator = lineEnd == LineEnd::LineFeed ? '\n' : '\r';
    const char after = line[lineLength];
    if (after == terminator) {
        stride = lineLength + 1;
    } else if (lineEnd == LineEnd::LineFeed && after == '\r' && end - line > static_cast<std::ptrdiff_t>(lineLength + 1) &&
               line[lineLength + 1] == '\n') {
        stride = lineLength + 2;
    } else {
        return false;
    }
    const char* cells = line + lineLength - kUnifiedCells;
    // Layer code, mesh code and cells hold no line end when they pass; the
    // fields between them are not read, only searched for one.
    if (!IsMeshSize3(line) || !DigitsWithin(LoadWord(line + 5), WordOf("99997799")))
        return false;
    if (scan == UnifiedScan::Index &&
        (HasByte(line + 13, static_cast<std::size_t>(cells - line - 13), terminator) || !AllCellCharacters(cells)))
        return false;
    Place(line + 5, record);
    if (!InJapan(record.firstLevelMesh))
        return false;
    record.cells = {cells, kUnifiedCells};
    return true;
}

}  // namespace

std::optional<UnifiedTextHeader> ParseUnifiedTextHeader(std::span<const char> head, std::string& why)
{
    const std::string_view text(head.data(), head.size());
    const LineEnd lineEnd = UnifiedTextLineEnd(head);
    bool ended = false;
    std::size_t next = 0;
    const std::string_view line = FirstLine(text, lineEnd, ended, next);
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
        std::size_t ignored = 0;
        const std::string_view second = FirstLine(text.substr(next), lineEnd, secondEnded, ignored);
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
    case UnifiedRecordCheck::OutsideJapan:
        return "first-level mesh outside Japan";
    }
    return "unknown";
}

UnifiedRecordCheck CheckUnifiedRecord(std::string_view line, int lineLength, UnifiedRecord& record)
{
    if (line.size() != static_cast<std::size_t>(lineLength))
        return UnifiedRecordCheck::WrongLength;
    if (!IsMeshSize3(line.data())) {
        if (line.substr(0, 3) != "M  ")
            return UnifiedRecordCheck::LayerCodeNotM;
        return UnifiedRecordCheck::MeshSizeNot3;
    }
    const std::uint64_t code = LoadWord(line.data() + 5);
    if (!DigitsWithin(code, kEightDigits))
        return UnifiedRecordCheck::MeshCodeNotDigits;
    if (!DigitsWithin(code, WordOf("99997799")))
        return UnifiedRecordCheck::MeshCodeOutside;
    UnifiedRecord placed;
    Place(line.data() + 5, placed);
    if (!InJapan(placed.firstLevelMesh))
        return UnifiedRecordCheck::OutsideJapan;
    const std::string_view cells = line.substr(line.size() - kUnifiedCells);
    if (!AllCellCharacters(cells.data()))
        return UnifiedRecordCheck::BadCell;
    record = placed;
    record.cells = cells;
    return UnifiedRecordCheck::Placed;
}

std::optional<UnifiedTextHeader> ReadUnifiedTextHeader(std::span<const char> head)
{
    std::string why;
    return ParseUnifiedTextHeader(head, why);
}

bool LooksLikeUnifiedLandUse(std::span<const char> head)
{
    const std::optional<UnifiedTextHeader> header = ReadUnifiedTextHeader(head);
    return header && header->dataCode.starts_with("L03-");
}

LineEnd UnifiedTextLineEnd(std::span<const char> head)
{
    const std::string_view text(head.data(), head.size());
    const auto end = text.find_first_of("\r\n");
    const bool carriageReturnAlone =
        end != std::string_view::npos && text[end] == '\r' && end + 1 < text.size() && text[end + 1] != '\n';
    return carriageReturnAlone ? LineEnd::CarriageReturn : LineEnd::LineFeed;
}

void ReadUnifiedLines(ByteSource& source, std::uint64_t offset, std::uint64_t size, int lineLength,
                      LineEnd lineEnd, UnifiedScan scan, UnifiedLineSink& sink, std::span<char> buffer)
{
    const auto keep = static_cast<std::size_t>(lineLength);
    assert(buffer.size() >= UnifiedReadRoom(lineLength));
    const char terminator = lineEnd == LineEnd::LineFeed ? '\n' : '\r';
    source.Seek(offset);
    char* const start = buffer.data();
    std::uint64_t position = offset;    // of the next byte to read
    std::uint64_t lineOffset = offset;  // where the current line starts
    std::size_t held = 0;               // bytes of the current line at the start of buffer
    bool overlong = false;              // the current line was too long to hold
    std::uint64_t remaining = size;
    UnifiedRecord record;
    // In an index scan, once a record of the usual shape has shown which line end the file
    // uses, records are checked whole with the widest vectors at hand, when
    // the buffer holds as many bytes as the check reads.
    const std::optional<VectorKind> shapeKind = ReaderVectorKind();
    std::optional<UnifiedRecordShape> shape;
    bool shapeTried = !shapeKind || scan != UnifiedScan::Index;
    const char* const limit = start + buffer.size();
    std::size_t decodeStride = 0;  // of the last record of the usual shape, in a decode scan
    // Consecutive records of one mesh, told as one run before anything else.
    struct Run {
        std::uint64_t offset = 0;
        std::uint64_t next = 0;
        int mesh = -1;
        std::uint64_t count = 0;
    } run;
    const auto flush = [&] {
        if (run.count > 0)
            sink.Records(run.offset, run.next, run.mesh, run.count);
        run.count = 0;
    };
    for (;;) {
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - held, remaining));
        const std::size_t count = room > 0 ? source.Read(buffer.subspan(held, room)) : 0;
        if (count == 0) {
            flush();
            if (held > 0 || overlong)
                sink.Line(lineOffset, position, overlong ? std::string_view() : std::string_view(start, held), overlong);
            return;
        }
        if (size != UINT64_MAX)
            remaining -= count;
        const std::uint64_t bufferOffset = position - held;
        position += count;

        const char* p = start;
        const char* const end = start + held + count;
        for (;;) {
            if (decodeStride > 0 && !overlong)
                p += sink.UsualRecords(p, end, decodeStride);
            std::size_t stride = 0;
            // Only an index scan has a shape.
            if (shape && !overlong) {
                const std::size_t records = shape->MatchingRun(*shapeKind, p, end, limit);
                if (records > 0) {
                    Place(p + 5, record);
                    if (InJapan(record.firstLevelMesh)) {
                        const std::uint64_t at = bufferOffset + static_cast<std::uint64_t>(p - start);
                        p += records * shape->Stride();
                        if (run.count > 0 && (run.mesh != record.firstLevelMesh || run.next != at))
                            flush();
                        if (run.count == 0) {
                            run.offset = at;
                            run.mesh = record.firstLevelMesh;
                        }
                        run.next = at + records * shape->Stride();
                        run.count += records;
                        continue;
                    }
                }
            }
            flush();
            if (!overlong && FastRecord(p, end, keep, lineEnd, scan, record, stride)) {
                const std::uint64_t at = bufferOffset + static_cast<std::uint64_t>(p - start);
                sink.Record(at, at + stride, record);
                p += stride;
                if (scan == UnifiedScan::Decode)
                    decodeStride = stride;
                if (!shapeTried) {
                    shapeTried = true;
                    shape = UnifiedRecordShape::For(keep, terminator, stride == keep + 2);
                }
                continue;
            }
            const auto* found = static_cast<const char*>(std::memchr(p, terminator, static_cast<std::size_t>(end - p)));
            if (!found)
                break;
            std::string_view line(p, static_cast<std::size_t>(found - p));
            if (lineEnd == LineEnd::LineFeed && !line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const std::uint64_t at = overlong ? lineOffset : bufferOffset + static_cast<std::uint64_t>(p - start);
            p = found + 1;
            sink.Line(at, bufferOffset + static_cast<std::uint64_t>(p - start), overlong ? std::string_view() : line,
                      overlong);
            overlong = false;
        }
        // An overlong line keeps the start it had; its bytes are dropped.
        if (!overlong)
            lineOffset = bufferOffset + static_cast<std::uint64_t>(p - start);
        held = static_cast<std::size_t>(end - p);
        if (overlong || held > keep + 1) {
            overlong = true;
            held = 0;
        } else {
            std::memmove(start, p, held);
        }
    }
}

}  // namespace kasumida
