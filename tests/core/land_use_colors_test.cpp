/*
 * Checks the fixed colour table for land use codes 0 to 15, the reduction of any value to one of
 * those codes, and the legend's list of classes. Every value outside 1..15 reduces to 0, the first
 * entry of the table.
 */
#include "core/land_use_colors.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/test_support.h"

namespace kasumida {
namespace {

TEST(LandUseColors, TableHoldsTheClassColours)
{
    LandUseColorTable table{};
    // The table is filled with an odd colour first, so any entry InitLandUseColors leaves unset
    // fails the comparison.
    table.fill({1, 2, 3});
    InitLandUseColors(table);
    const LandUseColorTable expected = {{
        {0, 0, 0}, {127, 255, 0}, {255, 255, 0}, {255, 127, 0}, {127, 63, 0}, {0, 128, 0},
        {127, 127, 0}, {255, 0, 0}, {255, 0, 0}, {255, 0, 255}, {191, 191, 191}, {0, 255, 255},
        {0, 255, 255}, {0, 255, 255}, {255, 191, 127}, {0, 0, 255},
    }};
    for (std::size_t code = 0; code < expected.size(); ++code)
        EXPECT_EQ(table[code], expected[code]) << "code " << code;
}

TEST(LandUseColors, ReductionKeepsOnlyOneToFifteen)
{
    const struct {
        long long value;
        int code;
    } cases[] = {{-1, 0}, {-15, 0}, {0, 0}, {1, 1}, {8, 8}, {15, 15}, {16, 0}, {99, 0}, {1LL << 40, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ReduceLandUseCode(c.value), c.code) << c.value;
}

TEST(LandUseColors, LegendListsTwelveNamedClassesInCodeOrder)
{
    std::vector<int> codes;
    for (const LegendEntry& entry : LegendEntries())
        codes.push_back(entry.code);
    // Twelve classes: codes 0, 8, 12 and 13 have no legend entry, though the table gives them
    // colours.
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15}));
    EXPECT_EQ(LegendEntries()[0].name, "田");
    EXPECT_EQ(LegendEntries()[3].name, "その他の樹林地");
    EXPECT_EQ(LegendEntries()[7].name, "幹線交通用地");
    EXPECT_EQ(LegendEntries()[11].name, "海水域");
}

}  // namespace
}  // namespace kasumida
