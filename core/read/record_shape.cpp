/*
 * Checks whether lines of a land-use file have the usual record shape, and writes a record's 100
 * cells into a grid. For one line length and terminator, For builds per-byte tables of two allowed
 * byte ranges: a leading 'M', spaces, mesh-code digits, free bytes, 100 cell characters and the
 * terminator. Matches tests a line against these tables with AVX-512, AVX2 or a byte loop.
 * MatchingRun counts consecutive matching records that share their first four mesh-code digits.
 * The fastest kind the processor runs is chosen once at start-up into a shared atomic that readers
 * can query or replace. StoreCheckedCellRows converts the cells of a record into ten rows running
 * northward.
 */
#include "core/read/record_shape.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/read/digit_checks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KASUMIDA_X86 1
#endif

namespace kasumida {

namespace {

// A byte b lies in a range when (b - low) taken modulo 256 is at most span, so one subtraction and
// one unsigned comparison test both ends; a span of 255 takes every byte.
struct Range {
    std::uint8_t low;
    std::uint8_t span;  // the range holds low .. low + span
};

constexpr Range Only(char c) { return {static_cast<std::uint8_t>(c), 0}; }
constexpr Range Digits(char highest) { return {'0', static_cast<std::uint8_t>(highest - '0')}; }
constexpr Range kAnything{0, 255};

#ifdef KASUMIDA_X86

// Each check takes every chunk before deciding: a record of the usual shape
// is by far the common case, and one branch per record predicts well.
__attribute__((target("avx2"))) bool MatchesAvx2(const std::uint8_t* low1, const std::uint8_t* span1,
                                                 const std::uint8_t* low2, const std::uint8_t* span2,
                                                 const char* line, std::size_t bytes)
{
    __m256i all = _mm256_set1_epi8(-1);
    for (std::size_t at = 0; at < bytes; at += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + at));
        // The tables are loaded aligned to 32 bytes and the line unaligned; every 32-byte chunk
        // that starts before bytes is read whole.
        const __m256i a = _mm256_sub_epi8(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(low1 + at)));
        const __m256i b = _mm256_sub_epi8(x, _mm256_load_si256(reinterpret_cast<const __m256i*>(low2 + at)));
        // a <= span exactly when the smaller of the two is a.
        const __m256i inFirst =
            _mm256_cmpeq_epi8(_mm256_min_epu8(a, _mm256_load_si256(reinterpret_cast<const __m256i*>(span1 + at))), a);
        const __m256i inSecond =
            _mm256_cmpeq_epi8(_mm256_min_epu8(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(span2 + at))), b);
        // A byte passes when it lies in either range; a lane of all stays set only while that byte
        // passed in every chunk so far.
        all = _mm256_and_si256(all, _mm256_or_si256(inFirst, inSecond));
    }
    return _mm256_movemask_epi8(all) == -1;
}

__attribute__((target("avx512f,avx512bw"))) bool MatchesAvx512(const std::uint8_t* low1, const std::uint8_t* span1,
                                                               const std::uint8_t* low2, const std::uint8_t* span2,
                                                               const char* line, std::size_t bytes)
{
    __mmask64 all = ~__mmask64{0};
    for (std::size_t at = 0; at < bytes; at += 64) {
        const __m512i x = _mm512_loadu_si512(line + at);
        const __m512i a = _mm512_sub_epi8(x, _mm512_load_si512(low1 + at));
        const __m512i b = _mm512_sub_epi8(x, _mm512_load_si512(low2 + at));
        // The mask comparisons test a <= span directly, so the min-and-compare step of the AVX2
        // check is not needed.
        all &= _mm512_cmple_epu8_mask(a, _mm512_load_si512(span1 + at)) |
               _mm512_cmple_epu8_mask(b, _mm512_load_si512(span2 + at));
    }
    return all == ~__mmask64{0};
}

// The hundred cells in two registers (0-63 and 36-99), converted, then
// gathered by 16-bit lanes, a row being five of them from an even cell, so
// that each row of ten lies at the start of a sixteen-byte lane of its own.
constexpr std::array<std::array<std::uint16_t, 32>, 3> kRowWords = [] {
    std::array<std::array<std::uint16_t, 32>, 3> words{};
    for (int part = 0; part < 3; ++part) {
        for (int lane = 0; lane < 4; ++lane) {
            for (int j = 0; j < 8; ++j) {
                // Row r = 4 x part + lane holds cells 10r to 10r+9, which are words 5r to 5r+4.
                // For j from 5 to 7 the last word repeats to fill the lane, and rows 10 and 11 are
                // clamped to word 49 and never stored. The second register starts at cell 36 (word
                // 18), so word w from 32 on is passed to the permute as 32 + w - 18. Row 7: words
                // 35 to 39, indices 49 to 53, cells 70 to 79.
                const int word = std::min(5 * (4 * part + lane) + std::min(j, 4), 49);
                words[static_cast<std::size_t>(part)][static_cast<std::size_t>(8 * lane + j)] =
                    static_cast<std::uint16_t>(word < 32 ? word : 32 + word - 18);
            }
        }
    }
    return words;
}();

// '0'-'9' and 'A'-'G' as 0-16.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m512i CellCodes64(__m512i x)
{
    // After the subtraction 'A' is 17; being above 9, it loses 7 more and becomes 10, and 'G'
    // becomes 16.
    const __m512i fromZero = _mm512_sub_epi8(x, _mm512_set1_epi8('0'));
    return _mm512_mask_sub_epi8(fromZero, _mm512_cmpgt_epi8_mask(fromZero, _mm512_set1_epi8(9)), fromZero,
                                _mm512_set1_epi8(7));
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void StoreCellRowsAvx512(const char* cells,
                                                                             std::uint8_t* southRow,
                                                                             std::size_t rowStride)
{
    // The two loads overlap at cells 36 to 63, so neither reads past cell 99.
    const __m512i low = CellCodes64(_mm512_loadu_si512(cells));
    const __m512i high = CellCodes64(_mm512_loadu_si512(cells + 36));
    constexpr __mmask16 kTen = 0x3FF;
    for (std::size_t part = 0; part < 3; ++part) {
        const __m512i rows = _mm512_permutex2var_epi16(low, _mm512_loadu_si512(kRowWords[part].data()), high);
        // Row r is stored rowStride x r bytes before southRow, so northern rows lie at lower
        // addresses; kTen writes only the ten cell bytes of each lane.
        _mm_mask_storeu_epi8((southRow - rowStride * (4 * part)), kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 0));
        _mm_mask_storeu_epi8((southRow - rowStride * (4 * part + 1)), kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 1));
        // Part 2 holds only rows 8 and 9; its lanes 2 and 3 are padding.
        if (part == 2)
            break;
        _mm_mask_storeu_epi8((southRow - rowStride * (4 * part + 2)), kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 2));
        _mm_mask_storeu_epi8((southRow - rowStride * (4 * part + 3)), kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 3));
    }
}

#endif

// -1: the sixteen-byte checks alone; otherwise a Kind.
std::atomic<int> chosenKind{[] {
    // Set while statics start up, from what the processor runs; ChooseReaderShapeKind may replace
    // it later.
    const auto fastest = UnifiedRecordShape::Fastest();
    return fastest ? static_cast<int>(*fastest) : -1;
}()};

}  // namespace

// Plain is never returned; nullopt stands for no vector kind.
std::optional<UnifiedRecordShape::Kind> UnifiedRecordShape::Fastest()
{
#ifdef KASUMIDA_X86
    if (Runs(Kind::Avx512))
        return Kind::Avx512;
    if (Runs(Kind::Avx2))
        return Kind::Avx2;
#endif
    return std::nullopt;
}

bool UnifiedRecordShape::Runs(Kind kind)
{
#ifdef KASUMIDA_X86
    // The readers' choice is made while the program's statics are set up,
    // possibly before the compiler's own start-up code has looked at the processor.
    __builtin_cpu_init();
#endif
    switch (kind) {
    case Kind::Plain:
        return true;
    case Kind::Avx2:
#ifdef KASUMIDA_X86
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case Kind::Avx512:
#ifdef KASUMIDA_X86
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
        return false;
#endif
    }
    return false;
}

// Returns nullopt when the line cannot hold 13 bytes of header and code plus 100 cells, or when a
// record and its terminator exceed kMostBytes. Example: length 120 with CRLF gives stride 122;
// bytes 13 to 19 take anything but the terminator, 20 to 119 the cells, and 120 and 121 CR and LF.
std::optional<UnifiedRecordShape> UnifiedRecordShape::For(std::size_t lineLength, char terminator, bool crlf)
{
    constexpr std::size_t kCells = 100;
    constexpr std::size_t kFieldsStart = 13;  // after the layer code, mesh size and mesh code
    const std::size_t stride = lineLength + (crlf ? 2 : 1);
    if (lineLength < kFieldsStart + kCells || stride > kMostBytes)
        return std::nullopt;
    UnifiedRecordShape shape;
    shape.stride_ = stride;
    // Rounds the stride up to whole chunks.
    shape.chunks_ = (stride + kChunk - 1) / kChunk;
    const auto set = [&](std::size_t i, Range first, Range second) {
        shape.low1_.bytes[i] = first.low;
        shape.span1_.bytes[i] = first.span;
        shape.low2_.bytes[i] = second.low;
        shape.span2_.bytes[i] = second.span;
    };
    // Bytes past the stride accept anything, so the vector checks may read into the next record
    // through the last chunk without failing.
    for (std::size_t i = 0; i < kMostBytes; ++i)
        set(i, kAnything, kAnything);
    set(0, Only('M'), Only('M'));
    set(1, Only(' '), Only(' '));
    set(2, Only(' '), Only(' '));
    // "M   3" or "M  3 ": that the two differ is checked apart.
    set(3, Only(' '), Only('3'));
    set(4, Only(' '), Only('3'));
    // Mesh-code digits lie at bytes 5 to 12; bytes 9 and 10 allow only 0 to 7.
    for (std::size_t i = 5; i < kFieldsStart; ++i)
        set(i, Digits(i == 9 || i == 10 ? '7' : '9'), Digits(i == 9 || i == 10 ? '7' : '9'));
    // Any byte but the terminator: those below it and those above it.
    const auto t = static_cast<std::uint8_t>(terminator);
    // With '\n' (10) as terminator, the two ranges are 0-9 and 11-255.
    for (std::size_t i = kFieldsStart; i < lineLength - kCells; ++i)
        set(i, {0, static_cast<std::uint8_t>(t - 1)}, {static_cast<std::uint8_t>(t + 1), static_cast<std::uint8_t>(254 - t)});
    // Each cell is '0'-'9' or 'A'-'G'.
    for (std::size_t i = lineLength - kCells; i < lineLength; ++i)
        set(i, Digits('9'), {'A', 'G' - 'A'});
    if (crlf) {
        set(lineLength, Only('\r'), Only('\r'));
        set(lineLength + 1, Only('\n'), Only('\n'));
    } else {
        set(lineLength, Only(terminator), Only(terminator));
    }
    return shape;
}

// Both spaces or both '3' at bytes 3 and 4 pass the per-byte ranges, so equality is rejected here
// first. The Plain loop reads stride_ bytes and the vector kinds read Reach() bytes.
bool UnifiedRecordShape::Matches(Kind kind, const char* line) const
{
    if (line[3] == line[4])
        return false;
    // Plain, or a vector kind on a build that is not x86, goes on to the byte loop.
    switch (kind) {
    case Kind::Avx2:
#ifdef KASUMIDA_X86
        return MatchesAvx2(low1_.bytes.data(), span1_.bytes.data(), low2_.bytes.data(), span2_.bytes.data(), line,
                           Reach());
#else
        break;
#endif
    case Kind::Avx512:
#ifdef KASUMIDA_X86
        return MatchesAvx512(low1_.bytes.data(), span1_.bytes.data(), low2_.bytes.data(), span2_.bytes.data(), line,
                             Reach());
#else
        break;
#endif
    case Kind::Plain:
        break;
    }
    for (std::size_t i = 0; i < stride_; ++i) {
        const auto b = static_cast<std::uint8_t>(line[i]);
        if (static_cast<std::uint8_t>(b - low1_.bytes[i]) > span1_.bytes[i] &&
            static_cast<std::uint8_t>(b - low2_.bytes[i]) > span2_.bytes[i])
            return false;
    }
    return true;
}

// Counts records that match, starting at line and spaced stride_ apart, and that share bytes 5 to
// 8 with the first; it stops at the first that differs, fails or lacks room. dataEnd bounds the
// records and readEnd the bytes the vector check reads. Example: with stride 121 and 300 bytes of
// data, at most two records are counted.
std::size_t UnifiedRecordShape::MatchingRun(Kind kind, const char* line, const char* dataEnd,
                                            const char* readEnd) const
{
    const auto fits = [&](const char* p) {
        return static_cast<std::size_t>(dataEnd - p) >= stride_ && static_cast<std::size_t>(readEnd - p) >= Reach();
    };
    const char* p = line;
    while (fits(p) && std::memcmp(p + 5, line + 5, 4) == 0 && Matches(kind, p))
        p += stride_;
    return static_cast<std::size_t>(p - line) / stride_;
}

std::optional<UnifiedRecordShape::Kind> ReaderShapeKind()
{
    const int kind = chosenKind.load(std::memory_order_relaxed);
    // -1 gives nullopt; any other value is the Kind it was stored from.
    return kind < 0 ? std::nullopt : std::optional(static_cast<UnifiedRecordShape::Kind>(kind));
}

void ChooseReaderShapeKind(std::optional<UnifiedRecordShape::Kind> kind)
{
    chosenKind.store(kind ? static_cast<int>(*kind) : -1, std::memory_order_relaxed);
}

// Writes the codes of the 100 cells into ten rows of ten, row i at southRow - i x rowStride. The
// AVX-512 path converts without any check of its own.
void StoreCheckedCellRows(UnifiedRecordShape::Kind kind, const char* cells, std::uint8_t* southRow,
                          std::size_t rowStride)
{
#ifdef KASUMIDA_X86
    if (kind == UnifiedRecordShape::Kind::Avx512) {
        StoreCellRowsAvx512(cells, southRow, rowStride);
        return;
    }
#endif
    static_cast<void>(kind);
    for (int i = 0; i < 10; ++i) {
        // Each row loads sixteen bytes from its first cell. The last row loads from 84 so the load
        // ends at cell 99, and its cells begin 6 bytes in, the offset 10 x i - at passed to
        // StoreTen.
        const int at = i < 9 ? 10 * i : 84;
        StoreTen(southRow - static_cast<std::size_t>(i) * rowStride, CheckedCellCodes16(LoadBytes16(cells + at)),
                 10 * i - at);
    }
}

}  // namespace kasumida
