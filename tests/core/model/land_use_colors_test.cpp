/*
 * Checks the land-use colour table, the reduction of raw values to class codes, the legend list
 * and the class names per data code. InitLandUseColors fills a sixteen-entry table indexed by
 * code. ReduceLandUseCode maps a value to a code from 0 to 15. LegendEntries lists the named codes
 * in order. ClassNames gives a name per code up to 16, where the names for codes 2 and 11 depend
 * on the data code.
 */
#include "core/model/land_use_colors.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/core/test_support.h"

namespace kasumida {
namespace {

TEST(LandUseColors, TableHoldsTheClassColours)
{
    LandUseColorTable table{};
    // Filling the table with {1, 2, 3} first shows that InitLandUseColors writes every entry
    // rather than leaning on the zeroed table.
    table.fill({1, 2, 3});
    InitLandUseColors(table);
    // Codes 7 and 8 share red and codes 11 to 13 share cyan, so a colour alone does not always
    // give back its code.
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
    // Values below 1 and from 16 up all reduce to 0, including one past 32 bits. Only 1 to 15 come
    // through unchanged.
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
    // Codes 8, 12 and 13 have no entry, which leaves twelve of the codes 1 to 15.
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15}));
    EXPECT_EQ(LegendEntries()[0].name, "田");
    EXPECT_EQ(LegendEntries()[3].name, "その他の樹林地");
    EXPECT_EQ(LegendEntries()[7].name, "幹線交通用地");
    EXPECT_EQ(LegendEntries()[11].name, "海水域");
}

TEST(LandUseColors, GolfCourseHasAColourOfItsOwn)
{
    LandUseColorTable table{};
    InitLandUseColors(table);
    // No entry of the sixteen-entry table may equal kGolfCourseColor, so the golf course, code 16
    // among the class names, is never confused with codes 0 to 15.
    for (std::size_t code = 0; code < table.size(); ++code)
        EXPECT_NE(table[code], kGolfCourseColor) << "code " << code;
}

TEST(LandUseColors, ClassNamesFollowTheSurveyOfTheDataCode)
{
    // Only "L03-18M" changes the names of codes 2 and 11. The empty and the unknown data code get
    // the same names as "L03-51M".
    const struct {
        std::string_view dataCode;
        std::string_view code2;
        std::string_view code11;
    } cases[] = {
        {"", "畑", "内水地"},
        {"L03-51M", "畑", "内水地"},
        {"L03-18M", "その他の農用地", "河川地及び湖沼"},
        {"L03-99X", "畑", "内水地"},
    };
    for (const auto& c : cases) {
        const auto names = ClassNames(c.dataCode);
        EXPECT_EQ(names[2], c.code2) << c.dataCode;
        EXPECT_EQ(names[11], c.code11) << c.dataCode;
        EXPECT_EQ(names[1], "田") << c.dataCode;
        EXPECT_EQ(names[15], "海水域") << c.dataCode;
        EXPECT_EQ(names[16], "ゴルフ場") << c.dataCode;
        // These are the codes absent from the legend, so their names stay empty.
        for (const int unnamed : {0, 8, 12, 13})
            EXPECT_TRUE(names[static_cast<std::size_t>(unnamed)].empty()) << c.dataCode << " code " << unnamed;
    }
}

}  // namespace
}  // namespace kasumida
