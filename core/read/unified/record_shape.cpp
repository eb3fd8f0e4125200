#include "core/read/unified/record_shape.h"

#include <algorithm>
#include <cstring>

#include "core/read/digit_checks.h"
#include "core/read/unified/unified_text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KASUMIDA_X86 1
#endif

namespace kasumida {

namespace {

struct Range {
    std::uint8_t low;
    std::uint8_t span;  // the range holds low .. low + span
};

constexpr Range Only(char c) { return {static_cast<std::uint8_t>(c), 0}; }
constexpr Range Digits(char highest) { return {'0', static_cast<std::uint8_t>(highest - '0')}; }
constexpr Range kAnything{0, 255};

// The check, for every kind of instructions: each position's range from
// the tables (chunk by chunk, all of them before deciding: a record of the
// usual shape is by far the common case, and one branch per record predicts
// well), no cell in ':'-'@', the gap between digits and letters, which the
// cells' one range '0'-'G' lets through, and "M   3" or "M  3 ".
struct ShapeTables {
    const std::uint8_t* low;
    const std::uint8_t* span;
    std::size_t reach;    // bytes the table check reads
    std::size_t cellsAt;  // where the hundred cells start
    std::size_t stride;
};

bool MeshSize3(const char* line) { return (line[3] == ' ' && line[4] == '3') || (line[3] == '3' && line[4] == ' '); }

// Takes the usual record of the mesh being decoded at p, as a decode scan
// checks it (see DecodeUsualRecords): marks its third-level mesh in written
// and returns where its southern row goes in cells; nullptr when it is not
// one.
[[gnu::always_inline]] inline std::uint8_t* TakeUsualRecord(const char* p, std::size_t lineLength, std::size_t stride,
                                                            char terminator, std::uint32_t meshDigits,
                                                            std::uint8_t* cells, std::uint64_t* written)
{
    constexpr std::size_t kSide = 800;
    const bool crlf = stride == lineLength + 2;
    if (crlf ? p[lineLength] != '\r' || p[lineLength + 1] != '\n' : p[lineLength] != terminator)
        return nullptr;
    const std::uint64_t code = LoadWord(p + 5);
    if (!IsMeshSize3(p) || static_cast<std::uint32_t>(code) != meshDigits || !DigitsWithin(code, WordOf("99997799")))
        return nullptr;
    const auto digit = [&](std::size_t i) { return static_cast<std::size_t>(p[i] - '0'); };
    const std::size_t row = 10 * digit(9) + digit(11);  // of third-level meshes, from the south
    const std::size_t column = 10 * digit(10) + digit(12);
    written[(80 * row + column) / 64] |= std::uint64_t{1} << ((80 * row + column) % 64);
    return cells + (kSide - 1 - 10 * row) * kSide + 10 * column;
}

// Whether the record at p fits, has the first record's four first-level
// digits, and the mesh size: what every kind checks before its tables.
[[gnu::always_inline]] inline bool NextInRun(const ShapeTables& shape, const char* line, const char* p,
                                             const char* dataEnd, const char* readEnd)
{
    return static_cast<std::size_t>(dataEnd - p) >= shape.stride &&
           static_cast<std::size_t>(readEnd - p) >= shape.reach && std::memcmp(p + 5, line + 5, 4) == 0 &&
           MeshSize3(p);
}

std::size_t Records(const ShapeTables& shape, const char* line, const char* p)
{
    return static_cast<std::size_t>(p - line) / shape.stride;
}

std::size_t RunPlain(const ShapeTables& shape, const char* line, const char* dataEnd, const char* readEnd)
{
    const auto matches = [&](const char* p) {
        for (std::size_t i = 0; i < shape.stride; ++i)
            if (static_cast<std::uint8_t>(static_cast<std::uint8_t>(p[i]) - shape.low[i]) > shape.span[i])
                return false;
        for (std::size_t i = shape.cellsAt; i < shape.cellsAt + 100; ++i)
            if (static_cast<std::uint8_t>(p[i] - ':') <= '@' - ':')
                return false;
        return true;
    };
    const char* p = line;
    while (NextInRun(shape, line, p, dataEnd, readEnd) && matches(p))
        p += shape.stride;
    return Records(shape, line, p);
}

#ifdef KASUMIDA_X86

// a <= span, in unsigned bytes, exactly when the smaller of the two is a.
__attribute__((target("avx2"), always_inline)) inline __m256i AtMost(__m256i a, __m256i span)
{
    return _mm256_cmpeq_epi8(_mm256_min_epu8(a, span), a);
}

__attribute__((target("avx2"))) std::size_t RunAvx2(const ShapeTables& shape, const char* line, const char* dataEnd,
                                                    const char* readEnd)
{
    const __m256i colon = _mm256_set1_epi8(':');
    const __m256i gap = _mm256_set1_epi8('@' - ':');
    const char* p = line;
    while (NextInRun(shape, line, p, dataEnd, readEnd)) {
        __m256i all = _mm256_set1_epi8(-1);
        for (std::size_t at = 0; at < shape.reach; at += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
            const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(shape.low + at));
            const __m256i span = _mm256_load_si256(reinterpret_cast<const __m256i*>(shape.span + at));
            all = _mm256_and_si256(all, AtMost(_mm256_sub_epi8(x, low), span));
        }
        __m256i inGap = _mm256_setzero_si256();
        for (const std::size_t at : {0u, 32u, 64u, 68u}) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + shape.cellsAt + at));
            inGap = _mm256_or_si256(inGap, AtMost(_mm256_sub_epi8(x, colon), gap));
        }
        if (_mm256_movemask_epi8(all) != -1 || _mm256_movemask_epi8(inGap) != 0)
            break;
        p += shape.stride;
    }
    return Records(shape, line, p);
}

// The tables are held in registers for the whole run, which takes a
// number of chunks known when compiling.
template <std::size_t kChunks>
__attribute__((target("avx512f,avx512bw"))) std::size_t RunAvx512Chunks(const ShapeTables& shape, const char* line,
                                                                        const char* dataEnd, const char* readEnd)
{
    __m512i low[kChunks];
    __m512i span[kChunks];
#pragma GCC unroll 8
    for (std::size_t c = 0; c < kChunks; ++c) {
        low[c] = _mm512_load_si512(shape.low + 64 * c);
        span[c] = _mm512_load_si512(shape.span + 64 * c);
    }
    const __m512i colon = _mm512_set1_epi8(':');
    const __m512i gap = _mm512_set1_epi8('@' - ':');
    const char* p = line;
    while (NextInRun(shape, line, p, dataEnd, readEnd)) {
        // How far each byte lies past its range, 0 within it: or-ed in
        // registers, as a chain of compares into one mask would wait for
        // each compare in turn.
        __m512i beyond = _mm512_setzero_si512();
#pragma GCC unroll 8
        for (std::size_t c = 0; c < kChunks; ++c)
            beyond = _mm512_or_si512(
                beyond, _mm512_subs_epu8(_mm512_sub_epi8(_mm512_loadu_si512(p + 64 * c), low[c]), span[c]));
        const __mmask64 inGap =
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(_mm512_loadu_si512(p + shape.cellsAt), colon), gap) |
            _mm512_cmple_epu8_mask(_mm512_sub_epi8(_mm512_loadu_si512(p + shape.cellsAt + 36), colon), gap);
        if (_mm512_test_epi8_mask(beyond, beyond) != 0 || inGap != 0)
            break;
        p += shape.stride;
    }
    return Records(shape, line, p);
}

std::size_t RunAvx512(const ShapeTables& shape, const char* line, const char* dataEnd, const char* readEnd)
{
    switch (shape.reach / 64) {
    case 2:
        return RunAvx512Chunks<2>(shape, line, dataEnd, readEnd);
    case 3:
        return RunAvx512Chunks<3>(shape, line, dataEnd, readEnd);
    case 4:
        return RunAvx512Chunks<4>(shape, line, dataEnd, readEnd);
    case 5:
        return RunAvx512Chunks<5>(shape, line, dataEnd, readEnd);
    case 6:
        return RunAvx512Chunks<6>(shape, line, dataEnd, readEnd);
    case 7:
        return RunAvx512Chunks<7>(shape, line, dataEnd, readEnd);
    default:
        return RunAvx512Chunks<8>(shape, line, dataEnd, readEnd);
    }
}

// The hundred cells in two registers (0-63 and 36-99), converted, then
// gathered by 16-bit lanes, a row being five of them from an even cell, so
// that each row of ten lies at the start of a sixteen-byte lane of its own.
constexpr std::array<std::array<std::uint16_t, 32>, 3> kRowWords = [] {
    std::array<std::array<std::uint16_t, 32>, 3> words{};
    for (int part = 0; part < 3; ++part) {
        for (int lane = 0; lane < 4; ++lane) {
            for (int j = 0; j < 8; ++j) {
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
    const __m512i fromZero = _mm512_sub_epi8(x, _mm512_set1_epi8('0'));
    return _mm512_mask_sub_epi8(fromZero, _mm512_cmpgt_epi8_mask(fromZero, _mm512_set1_epi8(9)), fromZero,
                                _mm512_set1_epi8(7));
}

__attribute__((target("avx512f,avx512bw,avx512vl"), always_inline)) inline void StoreRows(const char* cells,
                                                                             std::uint8_t* southRow,
                                                                             std::size_t rowStride)
{
    const __m512i low = CellCodes64(_mm512_loadu_si512(cells));
    const __m512i high = CellCodes64(_mm512_loadu_si512(cells + 36));
    constexpr __mmask16 kTen = 0x3FF;
    for (std::size_t part = 0; part < 3; ++part) {
        const __m512i rows = _mm512_permutex2var_epi16(low, _mm512_loadu_si512(kRowWords[part].data()), high);
        _mm_mask_storeu_epi8((southRow - rowStride * (4 * part)), kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 0));
        _mm_mask_storeu_epi8((southRow - rowStride * (4 * part + 1)), kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 1));
        if (part == 2)
            break;
        _mm_mask_storeu_epi8((southRow - rowStride * (4 * part + 2)), kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 2));
        _mm_mask_storeu_epi8((southRow - rowStride * (4 * part + 3)), kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 3));
    }
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) void StoreCellRowsAvx512(const char* cells, std::uint8_t* southRow,
                                                                             std::size_t rowStride)
{
    StoreRows(cells, southRow, rowStride);
}


__attribute__((target("avx512f,avx512bw,avx512vl"))) std::size_t DecodeUsualRecordsAvx512(
    const char* line, const char* end, std::size_t lineLength, std::size_t stride, char terminator,
    std::uint32_t meshDigits, std::uint8_t* cells, std::uint64_t* written)
{
    const char* p = line;
    while (static_cast<std::size_t>(end - p) >= stride) {
        std::uint8_t* const southRow = TakeUsualRecord(p, lineLength, stride, terminator, meshDigits, cells, written);
        if (southRow == nullptr)
            break;
        StoreRows(p + lineLength - 100, southRow, 800);
        p += stride;
    }
    return static_cast<std::size_t>(p - line);
}
#endif

}  // namespace

std::optional<UnifiedRecordShape> UnifiedRecordShape::For(std::size_t lineLength, char terminator, bool crlf)
{
    constexpr std::size_t kFieldsStart = 13;  // after the layer code, mesh size and mesh code
    const std::size_t stride = lineLength + (crlf ? 2 : 1);
    if (lineLength < kFieldsStart + kCells || stride > kMostBytes)
        return std::nullopt;
    UnifiedRecordShape shape;
    shape.stride_ = stride;
    shape.chunks_ = (stride + kChunk - 1) / kChunk;
    shape.cellsAt_ = lineLength - kCells;
    const auto set = [&](std::size_t i, Range range) {
        shape.low_.bytes[i] = range.low;
        shape.span_.bytes[i] = range.span;
    };
    for (std::size_t i = 0; i < kMostBytes; ++i)
        set(i, kAnything);
    set(0, Only('M'));
    set(1, Only(' '));
    set(2, Only(' '));
    // Places 3 and 4, "  3" or " 3 ", are checked apart.
    for (std::size_t i = 5; i < kFieldsStart; ++i)
        set(i, Digits(i == 9 || i == 10 ? '7' : '9'));
    // Any byte but the terminator: the range from the byte after it round to
    // the byte before it.
    const auto t = static_cast<std::uint8_t>(terminator);
    for (std::size_t i = kFieldsStart; i < lineLength - kCells; ++i)
        set(i, {static_cast<std::uint8_t>(t + 1), 254});
    // '0'-'G', less the gap between digits and letters, checked apart.
    for (std::size_t i = lineLength - kCells; i < lineLength; ++i)
        set(i, {'0', 'G' - '0'});
    if (crlf) {
        set(lineLength, Only('\r'));
        set(lineLength + 1, Only('\n'));
    } else {
        set(lineLength, Only(terminator));
    }
    return shape;
}

bool UnifiedRecordShape::Matches(Kind kind, const char* line) const
{
    return MatchingRun(kind, line, line + stride_, line + Reach()) >= 1;
}

std::size_t UnifiedRecordShape::MatchingRun(Kind kind, const char* line, const char* dataEnd,
                                            const char* readEnd) const
{
    const ShapeTables tables{low_.bytes.data(), span_.bytes.data(), Reach(), cellsAt_, stride_};
    switch (kind) {
    case Kind::Avx2:
#ifdef KASUMIDA_X86
        return RunAvx2(tables, line, dataEnd, readEnd);
#else
        break;
#endif
    case Kind::Avx512:
#ifdef KASUMIDA_X86
        return RunAvx512(tables, line, dataEnd, readEnd);
#else
        break;
#endif
    case Kind::Plain:
        break;
    }
    return RunPlain(tables, line, dataEnd, readEnd);
}

namespace {

void StoreCellRowsSixteen(const char* cells, std::uint8_t* southRow, std::size_t rowStride)
{
    for (int i = 0; i < 10; ++i) {
        const int at = i < 9 ? 10 * i : 84;
        StoreTen(southRow - static_cast<std::size_t>(i) * rowStride, CheckedCellCodes16(LoadBytes16(cells + at)),
                 10 * i - at);
    }
}

}  // namespace

void StoreCheckedCellRows(VectorKind kind, const char* cells, std::uint8_t* southRow,
                          std::size_t rowStride)
{
#ifdef KASUMIDA_X86
    if (kind == VectorKind::Avx512) {
        StoreCellRowsAvx512(cells, southRow, rowStride);
        return;
    }
#endif
    static_cast<void>(kind);
    StoreCellRowsSixteen(cells, southRow, rowStride);
}

std::size_t DecodeUsualRecords(VectorKind kind, const char* line, const char* end, std::size_t lineLength,
                               std::size_t stride, char terminator, std::uint32_t meshDigits, std::uint8_t* cells,
                               std::uint64_t* written)
{
#ifdef KASUMIDA_X86
    if (kind == VectorKind::Avx512)
        return DecodeUsualRecordsAvx512(line, end, lineLength, stride, terminator, meshDigits, cells, written);
#endif
    static_cast<void>(kind);
    const char* p = line;
    while (static_cast<std::size_t>(end - p) >= stride) {
        std::uint8_t* const southRow = TakeUsualRecord(p, lineLength, stride, terminator, meshDigits, cells, written);
        if (southRow == nullptr)
            break;
        StoreCellRowsSixteen(p + lineLength - 100, southRow, 800);
        p += stride;
    }
    return static_cast<std::size_t>(p - line);
}

}  // namespace kasumida
