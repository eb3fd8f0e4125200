/*
 * Reads the fixed-width records of .lus files. CheckLusPlacement validates a record's
 * eight-character mesh code and yields its first-level mesh, and PlaceLusRecord turns the last
 * four characters of that code into a block offset. ReadLusCells then decodes the two-character
 * fields that follow into class codes. Digit pairs are looked up in a table built from
 * ReadCellField and ReduceLandUseCode, so they get the same code as the slow path.
 */
#include "core/lus_record.h"

#include <algorithm>
#include <climits>

#include "core/land_use_colors.h"

namespace kasumida {

namespace {

// Any non-digit counts as 0 here, so placement never fails; rejecting such codes is left to
// CheckLusPlacement.
int PlacementDigit(unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Codes of the fields made of two digits, the usual case, taken from the
// leading-number rule itself so that both ways agree.
const std::array<std::uint8_t, 100>& DigitPairCodes()
{
    // Built once, on the first call, and indexed by tens * 10 + ones: "07" gives 7, and "16" gives
    // 0 because only 1..15 survive reduction.
    static const auto table = [] {
        std::array<std::uint8_t, 100> codes{};
        for (int value = 0; value < 100; ++value) {
            const char field[2] = {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
            codes[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(ReduceLandUseCode(ReadCellField({field, 2})));
        }
        return codes;
    }();
    return table;
}

}  // namespace

LusBlock PlaceLusRecord(const LusLine& line)
{
    const auto& text = line.text;
    // Second-level digits (0-7) count hundreds and third-level digits count tens, so offsets run
    // 0..790; the code 53394526 gives 420 and 560.
    return {100 * PlacementDigit(text[4]) + 10 * PlacementDigit(text[6]),
            100 * PlacementDigit(text[5]) + 10 * PlacementDigit(text[7])};
}

LusPlacement CheckLusPlacement(const LusLine& line, int& firstLevelMesh)
{
    const auto& text = line.text;
    // Checks run in this order and report only the first failure; firstLevelMesh is written only
    // on Placed.
    if (line.length == 0)
        return LusPlacement::EmptyLine;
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
    }
    return "unknown";
}

void ReadLusCells(const LusLine& line, LusCellCodes& codes)
{
    const auto& pairs = DigitPairCodes();
    const unsigned char* field = line.text.data() + kMeshCodeLength;
    for (std::size_t k = 0; k < codes.size(); ++k, field += 2) {
        // Unsigned subtraction wraps bytes below '0' to large values, so the single < 10 test
        // below rejects non-digits on either side.
        const unsigned tens = field[0] - unsigned{'0'};
        const unsigned ones = field[1] - unsigned{'0'};
        if (tens < 10 && ones < 10) {
            codes[k] = pairs[tens * 10 + ones];
        } else {
            // Blanks, signs and points take this path; " 7" reads as 7.
            const char text[2] = {static_cast<char>(field[0]), static_cast<char>(field[1])};
            codes[k] = static_cast<std::uint8_t>(ReduceLandUseCode(ReadCellField({text, 2})));
        }
    }
}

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
    // Blanks are skipped between characters too, so "1 2" reads as 12. A second point, a sign or
    // any other byte ends the number, and an empty field gives 0.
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
