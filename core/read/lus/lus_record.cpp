#include "core/read/lus/lus_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>

#include "core/model/land_use_colors.h"
#include "core/read/digit_checks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kasumida {

namespace {

int PlacementDigit(unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A two-character field as one number, the way it is loaded from the line.
std::uint16_t FieldKey(const unsigned char* field)
{
    std::uint16_t key;
    std::memcpy(&key, field, 2);
    return key;
}

// The code of every possible two-character field, indexed by its FieldKey,
// taken from the leading-number rule itself: one table lookup per cell, and
// no second way of reading a field that could disagree with the rule.
const std::array<std::uint8_t, 256 * 256>& FieldCodes()
{
    static const auto table = [] {
        auto codes = std::make_unique<std::array<std::uint8_t, 256 * 256>>();
        for (unsigned first = 0; first < 256; ++first) {
            for (unsigned second = 0; second < 256; ++second) {
                const unsigned char field[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
                const char text[2] = {static_cast<char>(field[0]), static_cast<char>(field[1])};
                (*codes)[FieldKey(field)] = static_cast<std::uint8_t>(ReduceLandUseCode(ReadCellField({text, 2})));
            }
        }
        return codes;
    }();
    return *table;
}

}  // namespace

LusBlock PlaceLusRecord(const LusLine& line)
{
    const auto& text = line.text;
    return {100 * PlacementDigit(text[4]) + 10 * PlacementDigit(text[6]),
            100 * PlacementDigit(text[5]) + 10 * PlacementDigit(text[7])};
}

bool LusBlockInMesh(const LusLine& line)
{
    const auto& text = line.text;
    const auto within = [](unsigned char c, char highest) { return c >= '0' && c <= highest; };
    return within(text[4], '7') && within(text[5], '7') && within(text[6], '9') && within(text[7], '9');
}

LusPlacement CheckLusPlacement(const LusLine& line, int& firstLevelMesh)
{
    const auto& text = line.text;
    if (line.length == 0)
        return LusPlacement::EmptyLine;
    // The usual case at once: eight digits, the fifth and sixth 0-7.
    if (DigitsWithin(LoadWord(reinterpret_cast<const char*>(text.data())), WordOf("99997799"))) {
        firstLevelMesh = 1000 * (text[0] - '0') + 100 * (text[1] - '0') + 10 * (text[2] - '0') + (text[3] - '0');
        return LusPlacement::Placed;
    }
    if (!std::all_of(text.begin(), text.begin() + 4, IsDigit))
        return LusPlacement::FirstLevelNotDigits;
    if (text[4] < '0' || text[4] > '7' || text[5] < '0' || text[5] > '7')
        return LusPlacement::SecondLevelNotZeroToSeven;
    if (!IsDigit(text[6]) || !IsDigit(text[7]))
        return LusPlacement::ThirdLevelNotDigits;
    firstLevelMesh = 1000 * (text[0] - '0') + 100 * (text[1] - '0') + 10 * (text[2] - '0') + (text[3] - '0');
    return LusPlacement::Placed;
}

std::string_view Describe(LusPlacement placement)
{
    switch (placement) {
    case LusPlacement::Placed:
        return "placed";
    case LusPlacement::EmptyLine:
        return "empty line";
    case LusPlacement::FirstLevelNotDigits:
        return "first-level mesh code not 4 digits";
    case LusPlacement::SecondLevelNotZeroToSeven:
        return "second-level mesh digit not 0-7";
    case LusPlacement::ThirdLevelNotDigits:
        return "third-level mesh digit not 0-9";
    case LusPlacement::FirstLevelOutsideJapan:
        return "first-level mesh outside Japan";
    }
    return "unknown";
}

namespace {

using Lanes = std::uint16_t __attribute__((vector_size(16)));
using Codes = std::uint8_t __attribute__((vector_size(8)));

// Eight fields of two digits each: each pair of characters as one 16-bit
// lane, the first in the low byte, gives 10 x tens + ones, kept when it is a
// code (0..15) and 0 otherwise, as the leading-number rule and the code
// reduction give for two digits. False, with nothing stored, when any of
// the sixteen characters is not a digit.
[[gnu::always_inline]] inline bool TwoDigitFields(const unsigned char* fields, std::uint8_t* codes)
{
    const char* chunk = reinterpret_cast<const char*>(fields);
    Bytes16 bad{};
    DigitsOnly16(LoadBytes16(chunk), bad);
    if (AnyByteSet(bad))
        return false;
    Lanes pairs;
    std::memcpy(&pairs, chunk, sizeof pairs);
    pairs -= static_cast<std::uint16_t>('0' | '0' << 8);
    const Lanes value = (pairs & 0xFF) * 10 + (pairs >> 8);
    const Lanes code = value & static_cast<Lanes>(value < 16);
    const Codes narrow = __builtin_convertvector(code, Codes);
    std::memcpy(codes, &narrow, sizeof narrow);
    return true;
}

}  // namespace

void ReadLusCells(const LusLine& line, LusCellCodes& codes) { ReadLusCells(line.text.data() + kMeshCodeLength, codes); }

void ReadLusCells(const unsigned char* fields, LusCellCodes& codes)
{
    // Every index below is in range by construction: 2 x 100 characters
    // of the fields, 100 codes, two bytes into a 65,536-entry table.
    const std::uint8_t* fieldCodes = FieldCodes().data();
    // Eight fields at a time where they are all two digits, the usual case;
    // the table for any eight with something else. The last eight overlap
    // the eight before.
    for (int first = 0; first < 100; first += 8) {
        const int at = std::min(first, 92);
        if (std::endian::native == std::endian::little &&
            TwoDigitFields(fields + 2 * at, codes.data() + at))
            continue;
        for (int k = at; k < at + 8; ++k)
            codes[static_cast<std::size_t>(k)] = fieldCodes[FieldKey(fields + 2 * k)];
    }
}

#if defined(__x86_64__) || defined(__i386__)

// A row's twenty characters as two overlapping halves, fields 0-7 in the
// low lane and 2-9 in the high: each pair of digits d0 d1 multiplied and
// added as 10 x d0 + d1, kept when below 16 (as the rule and the code
// reduction give for two digits) and narrowed to bytes; each lane's first
// eight then go to the row, the second eight overlapping the first.
__attribute__((target("avx2"))) bool StoreTwoDigitCellRows(const unsigned char* fields, std::uint8_t* southRow,
                                                          std::ptrdiff_t northward)
{
    const __m256i zero = _mm256_set1_epi8('0');
    const __m256i nine = _mm256_set1_epi8(9);
    const __m256i tensAndOnes = _mm256_set1_epi16(10 | 1 << 8);
    const __m256i sixteen = _mm256_set1_epi16(16);
    __m256i digits = _mm256_set1_epi8(-1);
    for (int r = 0; r < 10; ++r) {
        const unsigned char* row = fields + 20 * r;
        const __m256i x = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(row + 4),
                                              reinterpret_cast<const __m128i*>(row));
        const __m256i d = _mm256_sub_epi8(x, zero);
        digits = _mm256_and_si256(digits, _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d));
        const __m256i value = _mm256_maddubs_epi16(d, tensAndOnes);
        const __m256i code = _mm256_and_si256(value, _mm256_cmpgt_epi16(sixteen, value));
        const __m256i narrow = _mm256_packus_epi16(code, code);
        std::uint8_t* const out = southRow + r * northward;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(narrow));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2), _mm256_extracti128_si256(narrow, 1));
    }
    return _mm256_movemask_epi8(digits) == -1;
}

namespace {

// The hundred codes lie in two registers, cells 0-63 and then 64-95 and
// 68-99; gathered by 16-bit lanes (a row being five of them from an even
// cell) so that each row of ten lies at the start of a sixteen-byte lane.
constexpr std::array<std::array<std::uint16_t, 32>, 3> kTwoDigitRowWords = [] {
    std::array<std::array<std::uint16_t, 32>, 3> words{};
    for (int part = 0; part < 3; ++part) {
        for (int lane = 0; lane < 4; ++lane) {
            for (int j = 0; j < 8; ++j) {
                const int cell = std::min(10 * (4 * part + lane) + 2 * std::min(j, 4), 98);
                const int word = cell < 64 ? cell / 2 : cell < 96 ? 32 + (cell - 64) / 2 : 32 + (cell - 36) / 2;
                words[static_cast<std::size_t>(part)][static_cast<std::size_t>(8 * lane + j)] =
                    static_cast<std::uint16_t>(word);
            }
        }
    }
    return words;
}();

// Sixty-four characters, thirty-two fields: their codes as bytes, and
// whether all were digits.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline __m256i TwoDigitCodes32(const unsigned char* fields,
                                                                                        __mmask64& digits)
{
    const __m512i d = _mm512_sub_epi8(_mm512_loadu_si512(fields), _mm512_set1_epi8('0'));
    digits &= _mm512_cmple_epu8_mask(d, _mm512_set1_epi8(9));
    const __m512i value = _mm512_maddubs_epi16(d, _mm512_set1_epi16(10 | 1 << 8));
    return _mm512_maskz_cvtepi16_epi8(_mm512_cmplt_epu16_mask(value, _mm512_set1_epi16(16)), value);
}

}  // namespace

__attribute__((target("avx512f,avx512bw,avx512vl"))) bool StoreTwoDigitCellRowsAvx512(const unsigned char* fields,
                                                                                      std::uint8_t* southRow,
                                                                                      std::ptrdiff_t northward)
{
    __mmask64 digits = ~__mmask64{0};
    const __m256i first = TwoDigitCodes32(fields, digits);
    const __m256i second = TwoDigitCodes32(fields + 64, digits);
    const __m256i third = TwoDigitCodes32(fields + 128, digits);
    const __m256i last = TwoDigitCodes32(fields + 136, digits);
    // (GCC's plain insert leaves its unused operand undefined, which its own
    // warnings then take for uninitialised; the masked one, keeping all, does not.)
    const __m512i low =
        _mm512_maskz_inserti64x4(0xFF, _mm512_maskz_inserti64x4(0xFF, _mm512_setzero_si512(), first, 0), second, 1);
    const __m512i high =
        _mm512_maskz_inserti64x4(0xFF, _mm512_maskz_inserti64x4(0xFF, _mm512_setzero_si512(), third, 0), last, 1);
    constexpr __mmask16 kTen = 0x3FF;
    for (std::size_t part = 0; part < 3; ++part) {
        const __m512i rows = _mm512_permutex2var_epi16(low, _mm512_loadu_si512(kTwoDigitRowWords[part].data()), high);
        std::uint8_t* const row = southRow + static_cast<std::ptrdiff_t>(4 * part) * northward;
        _mm_mask_storeu_epi8(row, kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 0));
        _mm_mask_storeu_epi8(row + northward, kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 1));
        if (part == 2)
            break;
        _mm_mask_storeu_epi8(row + 2 * northward, kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 2));
        _mm_mask_storeu_epi8(row + 3 * northward, kTen, _mm512_maskz_extracti32x4_epi32(0xF, rows, 3));
    }
    return digits == ~__mmask64{0};
}

#else

bool StoreTwoDigitCellRows(const unsigned char*, std::uint8_t*, std::ptrdiff_t) { return false; }
bool StoreTwoDigitCellRowsAvx512(const unsigned char*, std::uint8_t*, std::ptrdiff_t) { return false; }

#endif

int ReadCellField(std::string_view field)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < field.size() && isBlank(field[i]))
            ++i;
    };

    skipBlanks();
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }

    // Whole part saturates far beyond any land-use code; of the fraction only
    // what decides the rounding is kept.
    long long whole = 0;
    bool point = false;
    int firstFraction = -1;
    bool restNonZero = false;
    for (;; ++i) {
        skipBlanks();
        if (i == field.size())
            break;
        const char c = field[i];
        if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            if (!point)
                whole = std::min<long long>(whole * 10 + digit, INT_MAX);
            else if (firstFraction < 0)
                firstFraction = digit;
            else if (digit != 0)
                restNonZero = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }

    // Round half to even.
    if (firstFraction > 5 || (firstFraction == 5 && (restNonZero || whole % 2 == 1)))
        whole = whole == INT_MAX ? INT_MAX : whole + 1;
    return static_cast<int>(negative ? -whole : whole);
}

}  // namespace kasumida
