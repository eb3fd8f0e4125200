#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/draw/land_use_map.h"
#include "core/read/lus/lus_record.h"
#include "fuzz/cell_field_reference.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

// Every field of two bytes, against the reference of the rule.
TEST(CellField, EveryTwoByteFieldReadsAsTheReferenceSays)
{
    int wrong = 0;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const char field[2] = {static_cast<char>(first), static_cast<char>(second)};
            const std::optional<int> expected = reference::CellFieldValue({field, 2});
            ASSERT_TRUE(expected.has_value());
            if (ReadCellField({field, 2}) != *expected && ++wrong <= 10)
                ADD_FAILURE() << "field " << std::hex << first << ' ' << second << std::dec << " reads as "
                              << ReadCellField({field, 2}) << ", expected " << *expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

char Digit(int value) { return static_cast<char>('0' + value); }

bool IsShiftJisLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The same through the map: every field of two single-byte characters (so no
// Shift_JIS lead byte, and no carriage return, which would end the line) is
// painted in the colour of its reduced value, whichever path the reader takes.
TEST(CellField, EveryFieldOfSingleByteCharactersIsPaintedByTheRule)
{
    std::vector<std::string> fields;
    for (int first = 0; first < 256; ++first)
        for (int second = 0; second < 256; ++second)
            if (first != '\r' && second != '\r' && !IsShiftJisLeadByte(first) && !IsShiftJisLeadByte(second))
                fields.push_back({static_cast<char>(first), static_cast<char>(second)});

    // Record i gets its own third-level mesh: digits 5 to 8 are 0, then the
    // three digits of i.
    std::string file;
    const int records = static_cast<int>((fields.size() + 99) / 100);
    for (int i = 0; i < records; ++i) {
        file += {'5', '3', '3', '9', '0', Digit(i / 100), Digit(i / 10 % 10), Digit(i % 10)};
        for (int k = 0; k < 100; ++k) {
            const std::size_t at = static_cast<std::size_t>(100 * i + k);
            file += at < fields.size() ? fields[at] : "  ";
        }
        file += "  \r\n";
    }
    testing::TempDir dir;
    testing::WriteBytes(dir / "fields.lus", file);
    LandUseColorTable colors{};
    InitLandUseColors(colors);
    RasterSurface surface(kMapSize, kMapSize, kBlack);
    RenderLandUseMap(dir / "fields.lus", surface, colors, [](std::string_view) { return JobControl::Continue; });

    int wrong = 0;
    for (std::size_t at = 0; at < fields.size(); ++at) {
        const int i = static_cast<int>(at / 100);
        const int k = static_cast<int>(at % 100);
        const int x = 100 * (i / 100) + 10 * (i % 10) + k % 10;
        const int y = kMapSize - 1 - (10 * (i / 10 % 10) + k / 10);
        const int code = ReduceLandUseCode(*reference::CellFieldValue(fields[at]));
        const Rgb expected = colors[static_cast<std::size_t>(code)];
        if (surface.Pixel(x, y) != expected && ++wrong <= 10)
            ADD_FAILURE() << "field " << ::testing::PrintToString(fields[at]) << " painted " << surface.Pixel(x, y)
                          << ", expected " << expected;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace kasumida
