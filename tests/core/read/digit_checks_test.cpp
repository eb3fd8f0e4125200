/*
 * Checks the byte-level helpers of the readers by trying every byte value in every place.
 * DigitsWithin tests each of eight loaded bytes against a per-place upper bound. CellCodes16 turns
 * sixteen cell characters into codes 0 to 16 and marks any other byte in a mask.
 * CheckedCellCodes16 converts bytes that are already known to be valid. StoreTen writes ten codes
 * starting at lane 0 or lane 6. HasByte searches exactly the given number of bytes.
 */
#include "core/read/digit_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kasumida {
namespace {

// A character's position here is its expected code, so 'A' is 10 and 'G' is 16.
constexpr std::string_view kCellCharacters = "0123456789ABCDEFG";

// Every byte value in every place of a mesh code, against each place's bound.
TEST(DigitChecks, DigitsWithinTakesEachPlaceOnItsOwn)
{
    // The second bound allows only 0 to 7 in places 4 and 5, which are the second-level mesh
    // digits.
    for (const char* highest : {"99999999", "99997799"}) {
        for (std::size_t place = 0; place < 8; ++place) {
            for (int b = 0; b < 256; ++b) {
                std::string code = "53394501";
                code[place] = static_cast<char>(b);
                // A byte passes only when it lies from '0' up to the bound's byte in that place.
                // For example, '8' in place 4 fails against "99997799".
                const bool expected = b >= '0' && b <= highest[place];
                std::uint64_t bound = 0;
                // Byte i of the text goes to bits 8i to 8i+7, the same order that LoadWord gives,
                // as the WordOf check below confirms.
                for (int i = 7; i >= 0; --i)
                    bound = bound << 8 | static_cast<unsigned char>(highest[i]);
                EXPECT_EQ(DigitsWithin(LoadWord(code.data()), bound), expected)
                    << "byte " << b << " in place " << place << " within " << highest;
            }
        }
    }
    EXPECT_EQ(WordOf("99997799"), LoadWord("99997799"));
    EXPECT_TRUE(DigitsWithin(LoadWord("00000000"), kEightDigits));
    EXPECT_FALSE(DigitsWithin(LoadWord("53398001"), WordOf("99997799")));
}

TEST(DigitChecks, CellCodesOfEveryByteInEveryLane)
{
    for (int b = 0; b < 256; ++b) {
        for (int lane = 0; lane < 16; ++lane) {
            // The filler 'G' is itself valid, so only the changed lane can mark the mask.
            std::string text(16, 'G');
            text[static_cast<std::size_t>(lane)] = static_cast<char>(b);
            Bytes16 bad{};
            const Bytes16 codes = CellCodes16(LoadBytes16(text.data()), bad);
            const auto found = kCellCharacters.find(static_cast<char>(b));
            EXPECT_EQ(AnyByteSet(bad), found == std::string_view::npos) << "byte " << b << " in lane " << lane;
            if (found != std::string_view::npos) {
                EXPECT_EQ(codes[lane], static_cast<signed char>(found)) << "byte " << b;
                // The next lane, wrapping from 15 to 0, must still read 16, which shows that one
                // lane's byte does not alter its neighbour.
                EXPECT_EQ(codes[(lane + 1) % 16], 16);
            }
        }
    }
}

// The decoder's conversion of cells the index has checked, and its store of
// one row of ten from either place a row is loaded at.
TEST(DigitChecks, CheckedCellCodesAndRowsOfTen)
{
    for (std::size_t lane = 0; lane < 16; ++lane) {
        for (std::size_t c = 0; c < kCellCharacters.size(); ++c) {
            std::string text(16, '0');
            text[lane] = kCellCharacters[c];
            // Only the seventeen valid characters are given, because this conversion expects cells
            // that have already been checked.
            EXPECT_EQ(CheckedCellCodes16(LoadBytes16(text.data()))[lane], static_cast<signed char>(c))
                << kCellCharacters[c] << " in lane " << lane;
        }
    }
    const std::string cells = "0123456789ABCDEF";
    for (const int from : {0, 6}) {
        std::string row(12, '.');
        StoreTen(row.data(), LoadBytes16(cells.data()), from);
        // From lane 6 the store writes "6789ABCDEF", and the two trailing dots stay, which shows
        // that exactly ten bytes are written.
        EXPECT_EQ(row, cells.substr(static_cast<std::size_t>(from), 10) + "..") << from;
    }
}

TEST(DigitChecks, HasByteSeesEveryPlace)
{
    // A line feed is placed at every position of every size up to 40, and a text without one must
    // give false.
    for (std::size_t size = 0; size <= 40; ++size) {
        const std::string plain(size, '0');
        EXPECT_FALSE(HasByte(plain.data(), size, '\n')) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string text = plain;
            text[at] = '\n';
            EXPECT_TRUE(HasByte(text.data(), size, '\n')) << size << ", at " << at;
        }
    }
    // Bytes past the size are not looked at.
    EXPECT_FALSE(HasByte("0123456789abcdef0\n", 17, '\n'));
}

}  // namespace
}  // namespace kasumida
