#include "core/read/lus/lus_lines.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "core/read/digit_checks.h"
#include "core/read/vector_kind.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KASUMIDA_X86 1
#endif

namespace kasumida {

namespace {

// Old DOS editors closed a text file with this byte; what follows it is not data.
constexpr char kEndOfFileMark = 0x1A;

constexpr std::array<bool, 256> kLeadBytes = [] {
    std::array<bool, 256> lead{};
    for (int b = 0; b < 256; ++b)
        lead[static_cast<std::size_t>(b)] = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return lead;
}();

bool IsLeadByte(unsigned char b) { return kLeadBytes[b]; }
bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Whether any byte has its high bit set: sixteen bytes at a time (the sign
// of each byte as a signed char) for a whole record, eight for a mesh code.
bool HasHighBytes(const char* bytes, std::size_t size)
{
    if (size >= 16) {
        Bytes16 any{};
        for (std::size_t i = 0; i + 16 <= size; i += 16)
            any |= LoadBytes16(bytes + i);
        any |= LoadBytes16(bytes + size - 16);  // overlaps bytes already seen, which is harmless
        return AnyByteSet(any < 0);
    }
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        high |= word;
    }
    for (; i < size; ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return (high & 0x8080808080808080u) != 0;
}

// The shape of the lines a run is made of: `length` bytes without the
// terminator, then the line end (a carriage return and a line feed, or a
// line feed alone), and no byte of 0x80 or above in the first `checked`.
// The first `from` bytes (no more than `checked`) are left to the sink,
// which takes a line only when they are all digits.
struct RunShape {
    std::size_t length = 0;
    std::size_t stride = 0;
    std::size_t checked = 0;
    std::size_t from = 0;
    char terminator = '\r';
    bool crlf = true;
};

bool EndsRight(const char* line, const RunShape& shape)
{
    return line[shape.length] == shape.terminator && (!shape.crlf || line[shape.length + 1] == '\n');
}

// How many of the `most` lines from p, stride bytes apart, have the shape:
// sixteen bytes at a time, what the wider checks below must agree with.
std::size_t ShapedLinesPlain(const char* p, std::size_t most, const RunShape& shape)
{
    std::size_t n = 0;
    for (; n < most; ++n) {
        const char* line = p + n * shape.stride;
        if (!EndsRight(line, shape) || HasByte(line + shape.from, shape.length - shape.from, shape.terminator) ||
            HasHighBytes(line + shape.from, shape.checked - shape.from))
            break;
    }
    return n;
}

#ifdef KASUMIDA_X86

// At least 32 bytes to check. Where they are all checked for high bytes
// too, a byte's own sign and the terminator compare (all ones) share one test.
__attribute__((target("avx2"))) std::size_t ShapedLinesAvx2(const char* p, std::size_t most, const RunShape& shape)
{
    const __m256i terminator = _mm256_set1_epi8(shape.terminator);
    const bool whole = shape.checked == shape.length;
    const std::size_t last = shape.length - 32;
    std::size_t n = 0;
    for (; n < most; ++n) {
        const char* line = p + n * shape.stride;
        if (!EndsRight(line, shape))
            break;
        __m256i bad = _mm256_setzero_si256();
        for (std::size_t at = shape.from;; at = std::min(at + 32, last)) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + at));
            bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(x, terminator));
            if (whole)
                bad = _mm256_or_si256(bad, x);
            if (at == last)
                break;
        }
        if (_mm256_movemask_epi8(bad) != 0 ||
            (!whole && HasHighBytes(line + shape.from, shape.checked - shape.from)))
            break;
    }
    return n;
}

// Loads past the line are masked off, which also keeps them from faulting;
// the masks of each 64-byte piece are worked out once for all the lines.
__attribute__((target("avx512f,avx512bw"))) std::size_t ShapedLinesAvx512(const char* p, std::size_t most,
                                                                           const RunShape& shape)
{
    constexpr std::size_t kMostPieces = 8;
    const std::size_t bytes = shape.length - shape.from;
    const std::size_t pieces = (bytes + 63) / 64;
    if (pieces > kMostPieces)
        return ShapedLinesPlain(p, most, shape);
    const auto first = [](std::size_t count) { return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1; };
    std::array<__mmask64, kMostPieces> load{};
    __m512i high[kMostPieces];  // the sign bit where high bytes are checked
    for (std::size_t i = 0; i < pieces; ++i) {
        load[i] = first(bytes - 64 * i);
        high[i] = _mm512_maskz_mov_epi8(
            shape.from + 64 * i < shape.checked ? first(shape.checked - shape.from - 64 * i) : 0,
            _mm512_set1_epi8(static_cast<char>(0x80)));
    }
    const __m512i terminator = _mm512_set1_epi8(shape.terminator);
    std::size_t n = 0;
    for (; n < most; ++n) {
        const char* line = p + n * shape.stride;
        if (!EndsRight(line, shape))
            break;
        // Kept in registers, a terminator as a zero byte of `apart` and a
        // high byte as a set bit of `signs`: a chain of compares into one
        // mask would wait for each compare in turn.
        __m512i apart = _mm512_set1_epi8(-1);
        __m512i signs = _mm512_setzero_si512();
        for (std::size_t i = 0; i < pieces; ++i) {
            const __m512i x = _mm512_maskz_loadu_epi8(load[i], line + shape.from + 64 * i);
            apart = _mm512_min_epu8(apart, _mm512_xor_si512(x, terminator));
            signs = _mm512_or_si512(signs, _mm512_and_si512(x, high[i]));
        }
        if ((_mm512_cmpeq_epi8_mask(apart, _mm512_setzero_si512()) | _mm512_test_epi8_mask(signs, signs)) != 0)
            break;
    }
    return n;
}

#endif

std::size_t ShapedLines(VectorKind kind, const char* p, std::size_t most, const RunShape& shape)
{
#ifdef KASUMIDA_X86
    if (kind == VectorKind::Avx512)
        return ShapedLinesAvx512(p, most, shape);
    if (kind == VectorKind::Avx2 && shape.length - shape.from >= 32)
        return ShapedLinesAvx2(p, most, shape);
#endif
    static_cast<void>(kind);
    return ShapedLinesPlain(p, most, shape);
}

// Splits a byte stream into lines and keeps the first `width` characters of
// each. The data files were written on systems that end lines with CR LF: a
// carriage return ends a line and swallows a line feed right after it, and a
// line feed on its own is just a character of the line. Only a file without
// any carriage return is taken to end its lines with line feeds; until the
// first carriage return the splitter cannot tell (Undecided), and as the
// first line has not ended by then, nothing has been passed on.
class LineSplitter {
public:
    enum class Mode { Undecided, CarriageReturn, LineFeed };
    enum class Step { More, Stopped, EndMark };

    LineSplitter(Mode mode, std::size_t width, LusLineSink& sink, std::uint64_t position)
        : mode_(mode), width_(width), sink_(sink), position_(position),
          runKind_(sink.TakesRuns() ? ReaderVectorKind() : std::nullopt)
    {
    }

    Step Feed(const char* bytes, std::size_t size)
    {
        const char* p = bytes;
        const char* const end = bytes + size;
        Step step = Step::More;
        while (p < end) {
            if (afterCarriageReturn_) {
                afterCarriageReturn_ = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            const char* lineStart = nullptr;
            if (atLineStart_) {
                if (runKind_ && usualLength_ > 0 && mode_ != Mode::Undecided) {
                    p += Runs(p, end, position_ + static_cast<std::uint64_t>(p - bytes));
                    if (p == end)
                        break;
                }
                if (*p == kEndOfFileMark) {
                    step = Step::EndMark;
                    break;
                }
                atLineStart_ = false;
                line_.offset = position_ + static_cast<std::uint64_t>(p - bytes);
                lineStart = p;
            }
            const char terminator = mode_ == Mode::LineFeed ? '\n' : '\r';
            const auto* lineEnd = static_cast<const char*>(std::memchr(p, terminator, static_cast<std::size_t>(end - p)));
            const char* pieceEnd = lineEnd ? lineEnd : end;
            if (mode_ == Mode::Undecided && !lineFeedSeen_)
                lineFeedSeen_ = std::memchr(p, '\n', static_cast<std::size_t>(pieceEnd - p)) != nullptr;
            Take(p, pieceEnd);
            if (!lineEnd) {
                p = end;
                break;
            }
            // The runs that follow are taken to be lines as long as this one.
            if (lineStart)
                usualLength_ = static_cast<std::size_t>(lineEnd - lineStart);
            p = lineEnd + 1;
            if (mode_ != Mode::LineFeed) {
                mode_ = Mode::CarriageReturn;
                afterCarriageReturn_ = true;
            }
            atLineStart_ = true;
            if (!EndLine()) {
                step = Step::Stopped;
                break;
            }
        }
        position_ += static_cast<std::uint64_t>(p - bytes);
        return step;
    }

    // At the end of the data: a file that never decided is read again with
    // line feeds ending its lines when it holds any.
    bool NeedsLineFeedPass() const { return mode_ == Mode::Undecided && lineFeedSeen_; }

    // The last line need not be terminated. Returns false when the sink stopped.
    bool Finish()
    {
        if (atLineStart_)
            return true;
        atLineStart_ = true;
        return EndLine();
    }

    LineEnd Ending() const { return mode_ == Mode::LineFeed ? LineEnd::LineFeed : LineEnd::CarriageReturn; }
    // Offset of the next byte to be fed, or of the end-of-file mark.
    std::uint64_t Position() const { return position_; }

private:
    // Lines of the usual shape are handed to the sink in runs, a few dozen
    // at a time so that they are still in the nearest cache when the sink
    // reads them. Only at a line start with nothing pending, once the line
    // end is decided: such a line, with no terminator in it and no byte that
    // could pair with another within the width, is split and fitted by the
    // rules above to just its first bytes, and ends where the shape says; a
    // carriage return's line feed is part of the shape, so nothing is left
    // to swallow. Bytes the sink takes only as digits are no line end and
    // pair with nothing, so they need no look here. Returns the bytes
    // taken, whole lines.
    std::size_t Runs(const char* p, const char* end, std::uint64_t offset)
    {
        constexpr std::size_t kLinesAtOnce = 64;
        RunShape shape;
        shape.length = usualLength_;
        shape.crlf = mode_ == Mode::CarriageReturn;
        shape.terminator = shape.crlf ? '\r' : '\n';
        shape.stride = shape.length + (shape.crlf ? 2 : 1);
        shape.checked = std::min(shape.length, width_);
        shape.from = std::min(sink_.LeadingDigits(), shape.checked);
        const char* const start = p;
        for (;;) {
            const std::size_t most = std::min(static_cast<std::size_t>(end - p) / shape.stride, kLinesAtOnce);
            const std::size_t count = most > 0 ? ShapedLines(*runKind_, p, most, shape) : 0;
            if (count == 0)
                break;
            const std::size_t taken =
                sink_.Lines({p, offset + static_cast<std::uint64_t>(p - start), shape.length, shape.stride, count});
            p += taken * shape.stride;
            if (taken < count)
                break;
        }
        return static_cast<std::size_t>(p - start);
    }

    void Append(std::uint16_t c)
    {
        if (length_ == width_)
            return;
        if (length_ < kMeshCodeLength)
            line_.meshCode[length_] = c;
        line_.text[length_++] = c > 0xFF ? LusLine::kDoubleByte : static_cast<unsigned char>(c);
    }

    // Adds the characters of a piece of a line that holds no line end;
    // whatever lies past the first width_ characters is passed over.
    void Take(const char* bytes, const char* end)
    {
        if (bytes == end)
            return;
        if (pendingLead_ >= 0) {
            const int lead = pendingLead_;
            pendingLead_ = -1;
            const auto b = static_cast<unsigned char>(*bytes);
            if (IsTrailByte(b)) {
                Append(static_cast<std::uint16_t>((lead << 8) | b));
                ++bytes;
            } else {
                Append(static_cast<std::uint16_t>(lead));
            }
        }
        // Plain single-byte text, the usual case, is copied as it stands:
        // without a byte of 0x80 or above there is no lead byte, so the loop
        // below would append these very bytes one by one, up to the width.
        const auto room = std::min(static_cast<std::size_t>(end - bytes), width_ - length_);
        if (!HasHighBytes(bytes, room)) {
            for (std::size_t i = length_; i < std::min(room + length_, kMeshCodeLength); ++i)
                line_.meshCode[i] = static_cast<unsigned char>(bytes[i - length_]);
            std::memcpy(line_.text.data() + length_, bytes, room);
            length_ += room;
            return;
        }
        for (; bytes < end && length_ < width_; ++bytes) {
            const auto b = static_cast<unsigned char>(*bytes);
            if (!IsLeadByte(b)) {
                // A single-byte character; the loop keeps within the width.
                if (length_ < kMeshCodeLength)
                    line_.meshCode[length_] = b;
                line_.text[length_++] = b;
            } else if (bytes + 1 == end) {
                pendingLead_ = b;  // the trail byte may come with the next read
            } else if (IsTrailByte(static_cast<unsigned char>(bytes[1]))) {
                Append(static_cast<std::uint16_t>((b << 8) | static_cast<unsigned char>(bytes[1])));
                ++bytes;
            } else {
                Append(b);
            }
        }
    }

    bool EndLine()
    {
        if (pendingLead_ >= 0) {
            Append(static_cast<std::uint16_t>(pendingLead_));
            pendingLead_ = -1;
        }
        line_.length = length_;
        std::memset(line_.text.data() + length_, ' ', width_ - length_);
        if (length_ < kMeshCodeLength)
            std::fill(line_.meshCode.begin() + static_cast<std::ptrdiff_t>(length_), line_.meshCode.end(),
                      std::uint16_t{' '});
        length_ = 0;
        return sink_.Line(line_);
    }

    Mode mode_;
    std::size_t width_;
    LusLineSink& sink_;
    std::uint64_t position_;
    LusLine line_{};
    std::size_t length_ = 0;
    bool atLineStart_ = true;
    bool afterCarriageReturn_ = false;
    bool lineFeedSeen_ = false;
    int pendingLead_ = -1;
    std::optional<VectorKind> runKind_;  // none: every line through Line
    std::size_t usualLength_ = 0;  // of the last line read whole from one buffer
};

}  // namespace

LusReading ReadLusLines(ByteSource& source, std::size_t width, LusLineSink& sink)
{
    width = std::min(width, kRecordLength);
    const ReadRoom room(source, 1);
    const std::span<char> buffer = room.Bytes();
    for (const auto mode : {LineSplitter::Mode::Undecided, LineSplitter::Mode::LineFeed}) {
        source.Seek(0);
        LineSplitter lines(mode, width, sink, 0);
        auto step = LineSplitter::Step::More;
        while (step == LineSplitter::Step::More) {
            const std::size_t count = source.Read(buffer);
            if (count == 0)
                break;
            step = lines.Feed(buffer.data(), count);
        }
        if (step == LineSplitter::Step::Stopped)
            return {lines.Ending(), false};
        if (step == LineSplitter::Step::More) {
            if (lines.NeedsLineFeedPass())
                continue;
            if (!lines.Finish())
                return {lines.Ending(), false};
        }
        sink.End(lines.Position());
        return {lines.Ending(), true};
    }
    return {};  // the line-feed pass always decides
}

bool ReadLusLines(ByteSource& source, std::uint64_t offset, std::uint64_t size, LineEnd lineEnd,
                  std::size_t width, LusLineSink& sink, std::span<char> buffer)
{
    source.Seek(offset);
    LineSplitter lines(lineEnd == LineEnd::LineFeed ? LineSplitter::Mode::LineFeed
                                                       : LineSplitter::Mode::CarriageReturn,
                       std::min(width, kRecordLength), sink, offset);
    auto step = LineSplitter::Step::More;
    while (step == LineSplitter::Step::More && size > 0) {
        const std::size_t count = source.Read(buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size))));
        if (count == 0)
            break;
        size -= count;
        step = lines.Feed(buffer.data(), count);
    }
    if (step == LineSplitter::Step::Stopped || (step == LineSplitter::Step::More && !lines.Finish()))
        return false;
    sink.End(lines.Position());
    return true;
}

void MeshCodeText::Append(std::string_view utf8)
{
    // A character of CP932 takes at most 3 bytes of UTF-8, as U+FFFD does.
    const std::size_t count = std::min(utf8.size(), text_.size() - length_);
    std::memcpy(text_.data() + length_, utf8.data(), count);
    length_ += count;
}

MeshCodeText::~MeshCodeText()
{
    if (converter_)
        iconv_close(static_cast<iconv_t>(converter_));
}

std::string_view MeshCodeText::operator()(const LusLine& line)
{
    length_ = 0;
    for (const std::uint16_t c : line.meshCode) {
        if (c < 0x80)
            text_[length_++] = static_cast<char>(c);
        else
            AppendConverted(c);
    }
    return {text_.data(), length_};
}

void MeshCodeText::AppendConverted(std::uint16_t c)
{
    if (!converter_ && !converterFailed_) {
        const iconv_t opened = iconv_open("UTF-8", "CP932");
        if (opened == reinterpret_cast<iconv_t>(-1))
            converterFailed_ = true;
        else
            converter_ = opened;
    }
    char in[2];
    std::size_t inLeft = 0;
    if (c > 0xFF) {
        in[0] = static_cast<char>(c >> 8);
        in[1] = static_cast<char>(c & 0xFF);
        inLeft = 2;
    } else {
        in[0] = static_cast<char>(c);
        inLeft = 1;
    }
    char out[8];
    char* inPointer = in;
    char* outPointer = out;
    std::size_t outLeft = sizeof out;
    const auto converter = static_cast<iconv_t>(converter_);
    if (converter_ && iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<std::size_t>(-1) &&
        inLeft == 0) {
        Append({out, static_cast<std::size_t>(outPointer - out)});
    } else {
        if (converter_)
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        Append("\xEF\xBF\xBD");  // U+FFFD
    }
}

}  // namespace kasumida
