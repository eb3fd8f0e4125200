/*
 * Checks the land use classification of each survey. The tests cover how a data code identifies a
 * survey and a year, the class names and colours each survey's classification lists, and how every
 * survey's codes map onto the common classification. A Classification holds three views that must
 * agree: classes lists the defined codes in legend order, while names and colors are indexed by
 * code. CommonCode maps a survey's code to a code of CommonClassification. Golf courses are either
 * their own class or other land, as GolfCoursesBetween decides for the two surveys being compared.
 */
#include "core/model/land_use_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kasumida {
namespace {

TEST(LandUseClasses, SurveyFollowsTheDataCode)
{
    // Only the five listed data codes identify a survey; an unknown year, an empty code or one
    // missing its final M gives no survey.
    const struct {
        std::string_view dataCode;
        std::optional<Survey> survey;
    } cases[] = {
        {"L03-51M", Survey::Of1976}, {"L03-62M", Survey::Of1987}, {"L03-03M", Survey::Of1991},
        {"L03-09M", Survey::Of1991}, {"L03-18M", Survey::Of1991}, {"L03-21M", std::nullopt},
        {"", std::nullopt},         {"L03-51", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SurveyOfDataCode(c.dataCode), c.survey) << c.dataCode;
}

// The unified text counts in era years, the subdivided mesh in the
// Gregorian year's last two digits: 09 is 1997 in one and 2009 in the other.
TEST(LandUseClasses, SurveyYearFollowsTheNamingOfEachEdition)
{
    // Two namings appear. One is L03-<nn>M; the other is L03-b-<nn>, L03-b-u-<nn> or L03-a-<nn>.
    // For example, 09M gives 1997 while b-09 gives 2009. A single digit, a non-digit, another
    // prefix or a missing year gives nothing.
    const struct {
        std::string_view dataCode;
        std::optional<int> year;
    } cases[] = {
        {"L03-51M", 1976},  {"L03-62M", 1987},  {"L03-03M", 1991},  {"L03-09M", 1997},
        {"L03-18M", 2006},  {"L03-b-76", 1976}, {"L03-b-87", 1987}, {"L03-b-09", 2009},
        {"L03-b-21", 2021}, {"L03-b-06", 2006}, {"L03-b-u-16", 2016}, {"L03-b-u-09", 2009},
        {"", std::nullopt},   {"L03-5M", std::nullopt}, {"L03-b-7", std::nullopt}, {"L03-b-u", std::nullopt},
        {"L03-b-u-1x", std::nullopt}, {"L04-51M", std::nullopt}, {"L03-5xM", std::nullopt},
        {"L03-a-76", 1976}, {"L03-a-16", 2016}, {"L03-a", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SurveyYear(c.dataCode), c.year) << c.dataCode;
}

TEST(LandUseClasses, NamesAreThoseOfEachSurvey)
{
    // Each case lists the expected name of every code, empty for the codes the survey does not
    // define, and the highest code the survey uses.
    const struct {
        Survey survey;
        std::string_view names[kClassCodes];  // empty: not one of the survey's classes
        int highestCode;
    } cases[] = {
        {Survey::Of1976,
         {"", "田", "畑", "果樹園", "その他の樹木畑", "森林", "荒地", "建物用地A（中高層の建物）",
          "建物用地B（低層の建物）", "幹線交通用地", "その他の用地", "湖沼", "河川地A（河川敷）",
          "河川地B（河川敷内の人工利用地）", "海浜", "海水域", "", ""},
         15},
        {Survey::Of1987,
         {"", "田", "畑", "果樹園", "その他の樹木畑", "森林", "荒地", "建物用地", "", "幹線交通用地",
          "その他の用地", "内水地", "", "", "海浜", "海水域", "", ""},
         15},
        {Survey::Of1991,
         {"解析範囲外", "田", "その他の農用地", "", "", "森林", "荒地", "建物用地", "", "幹線交通用地",
          "その他の用地", "河川地及び湖沼", "", "", "海浜", "海水域", "ゴルフ場", ""},
         16},
        {Survey::Of2009,
         {"", "田", "その他の農用地", "", "", "森林", "荒地", "建物用地", "", "道路", "その他の用地",
          "河川地及び湖沼", "", "", "海浜", "海水域", "ゴルフ場", "鉄道"},
         17},
        {Survey::UrbanOf2009,
         {"", "田", "その他の農用地", "", "", "森林", "荒地", "", "", "道路", "", "河川地及び湖沼", "", "",
          "海浜", "海水域", "ゴルフ場", "鉄道", "高層建物", "工場", "低層建物", "低層建物（密集地）",
          "公共施設等用地", "空地", "公園・緑地"},
         24},
        {Survey::Lus,
         {"", "田", "畑", "果樹園", "その他の樹林地", "森林", "荒地", "建物用地", "", "幹線交通用地",
          "その他の用地", "内水地", "", "", "海浜", "海水域", "", ""},
         15},
    };
    for (const auto& c : cases) {
        const Classification& classification = ClassificationOf(c.survey);
        EXPECT_EQ(classification.highestCode, c.highestCode);
        std::set<int> listed;
        for (const LandUseClass& entry : classification.classes) {
            // insert reports false for a repeat, so no code may be listed twice.
            EXPECT_TRUE(listed.insert(entry.code).second) << entry.code;
            EXPECT_EQ(entry.name, c.names[entry.code]) << entry.code;
            // The colour in each listed class must equal the entry at its code in colors.
            EXPECT_EQ(entry.color, classification.colors[static_cast<std::size_t>(entry.code)]) << entry.code;
        }
        for (int code = 0; code < kClassCodes; ++code) {
            const auto i = static_cast<std::size_t>(code);
            // A code is listed exactly when the case gives it a name.
            EXPECT_EQ(listed.contains(code), !c.names[i].empty()) << code;
            // Unnamed codes fall into three cases. Code 0 stays empty, the .lus codes 8, 12 and 13
            // borrow the names of codes 7 and 11, and every other code gets UnexpectedCodeName.
            if (!c.names[i].empty())
                EXPECT_EQ(classification.names[i], c.names[i]) << code;
            else if (code == 0)
                EXPECT_EQ(classification.names[i], "");  // no data, black in every map
            else if (c.survey == Survey::Lus && (code == 8 || code == 12 || code == 13))
                EXPECT_EQ(classification.names[i], classification.names[code == 8 ? 7 : 11]) << code;
            else
                EXPECT_EQ(classification.names[i], UnexpectedCodeName(code)) << code;
        }
    }
    // Railways come right after roads in the legend.
    const auto later = ClassificationOf(Survey::Of2009).classes;
    // The 2009 survey lists 12 classes, with road code 9 at index 5 and the railway code directly
    // after it.
    ASSERT_EQ(later.size(), 12U);
    EXPECT_EQ(later[5].code, 9);
    EXPECT_EQ(later[6].code, kRailwayCode);
    // The urban classes in the order of their codes (0100 … 0701 … 1600).
    std::vector<int> urban;
    for (const LandUseClass& c : ClassificationOf(Survey::UrbanOf2009).classes)
        urban.push_back(c.code);
    // Seventeen codes: the building codes 18 to 21 come before road, and the railway code sits
    // between road and code 22.
    EXPECT_EQ(urban, (std::vector<int>{1, 2, 5, 6, 18, 19, 20, 21, 9, kRailwayCode, 22, 23, 24, 11, 14, 15, 16}));
    // The fallback name includes the code number, so codes 8 and 24 get different texts.
    EXPECT_EQ(UnexpectedCodeName(8), "未定義のコード 8");
    EXPECT_EQ(UnexpectedCodeName(24), "未定義のコード 24");
}

TEST(LandUseClasses, LusKeepsTheWindowsColoursExactly)
{
    LandUseColorTable table{};
    // Lus must reproduce the InitLandUseColors table entry for entry over its codes.
    InitLandUseColors(table);
    const Classification& lus = ClassificationOf(Survey::Lus);
    for (std::size_t code = 0; code < table.size(); ++code)
        EXPECT_EQ(lus.colors[code], table[code]) << code;
}

TEST(LandUseClasses, NoTwoCodesOfAUnifiedSurveyShareAColour)
{
    // Lus is left out, because its codes 8, 12 and 13 repeat the colours of 7 and 11.
    for (const Survey survey : {Survey::Of1976, Survey::Of1987, Survey::Of1991, Survey::Of2009, Survey::UrbanOf2009}) {
        std::set<std::tuple<int, int, int>> seen;
        // Every entry of colors counts, including code 0 and undefined codes, so even those must
        // differ from all the others.
        for (const Rgb c : ClassificationOf(survey).colors)
            EXPECT_TRUE(seen.insert({c.r, c.g, c.b}).second)
                << static_cast<int>(survey) << ": " << int{c.r} << "," << int{c.g} << "," << int{c.b};
    }
}

TEST(LandUseClasses, SplitClassesKeepTheirHue)
{
    // Built-up land stays red and water stays blue-green in the 1976 survey.
    const auto& colors = ClassificationOf(Survey::Of1976).colors;
    // For code 8, the second building class of 1976, red must exceed both green and blue by more
    // than 64.
    EXPECT_GT(colors[8].r, colors[8].g + 64);
    EXPECT_GT(colors[8].r, colors[8].b + 64);
    // Codes 11 to 13 are the lake and the two river classes of 1976.
    for (const int water : {11, 12, 13}) {
        const Rgb c = colors[static_cast<std::size_t>(water)];
        EXPECT_GT(c.b, c.r + 64) << water;
        EXPECT_GT(c.g, c.r + 64) << water;
    }
}

// A map reader expects building land in reds, parks in green, and public
// facilities and vacant lots in neutral tones that are not the grey of
// その他の用地 in the other surveys' maps.
TEST(LandUseClasses, TheUrbanClassesKeepTheHuesOfTheirFamilies)
{
    // Codes 18 to 21 are the urban survey's four building classes, and code 24 is its park class.
    const auto& colors = ClassificationOf(Survey::UrbanOf2009).colors;
    for (const int building : {18, 19, 20, 21}) {
        const Rgb c = colors[static_cast<std::size_t>(building)];
        EXPECT_GT(c.r, c.g + 64) << building;
        EXPECT_GT(c.r, c.b + 64) << building;
    }
    const Rgb park = colors[24];
    EXPECT_GT(park.g, park.r + 64);
    EXPECT_GT(park.g, park.b + 64);
    // The grey the two neutral classes must stay clear of: code 10 of the 2009 survey.
    const Rgb otherLand = ClassificationOf(Survey::Of2009).colors[10];
    for (const int neutral : {22, 23}) {
        const Rgb c = colors[static_cast<std::size_t>(neutral)];
        // A spread of at most 40 between the largest and smallest channel keeps the colour close
        // to neutral.
        EXPECT_LE(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}), 40) << neutral;
        // The sum of the channel differences must reach 60, so the colour cannot be mistaken for
        // that grey.
        const int apart = std::abs(c.r - otherLand.r) + std::abs(c.g - otherLand.g) + std::abs(c.b - otherLand.b);
        EXPECT_GE(apart, 60) << neutral;
    }
}

TEST(LandUseClasses, EveryClassOfEverySurveyHasItsCommonClass)
{
    // Each name of the published code lists (and of the window's legend) and
    // the class of the 2006 list it joins.
    const std::map<std::string_view, std::string_view> common = {
        {"田", "田"},
        {"畑", "その他の農用地"},
        {"果樹園", "その他の農用地"},
        {"その他の樹木畑", "その他の農用地"},
        {"その他の樹林地", "その他の農用地"},
        {"その他の農用地", "その他の農用地"},
        {"森林", "森林"},
        {"荒地", "荒地"},
        {"建物用地A（中高層の建物）", "建物用地"},
        {"建物用地B（低層の建物）", "建物用地"},
        {"建物用地", "建物用地"},
        {"幹線交通用地", "幹線交通用地"},
        {"道路", "幹線交通用地"},
        {"鉄道", "幹線交通用地"},
        {"その他の用地", "その他の用地"},
        {"湖沼", "河川地及び湖沼"},
        {"河川地A（河川敷）", "河川地及び湖沼"},
        {"河川地B（河川敷内の人工利用地）", "河川地及び湖沼"},
        {"内水地", "河川地及び湖沼"},
        {"河川地及び湖沼", "河川地及び湖沼"},
        {"海浜", "海浜"},
        {"海水域", "海水域"},
        {"ゴルフ場", "ゴルフ場"},
        {"高層建物", "建物用地"},
        {"工場", "建物用地"},
        {"低層建物", "建物用地"},
        {"低層建物（密集地）", "建物用地"},
        {"公共施設等用地", "その他の用地"},
        {"空地", "その他の用地"},
        {"公園・緑地", "その他の用地"},
    };
    // The target of every mapping; its names array is indexed by common code.
    const Classification& list = CommonClassification();
    for (const Survey survey :
         {Survey::Lus, Survey::Of1976, Survey::Of1987, Survey::Of1991, Survey::Of2009, Survey::UrbanOf2009}) {
        const Classification& classes = ClassificationOf(survey);
        // Collects the listed codes so the loop further down can check every code that is not
        // listed.
        std::set<int> defined;
        for (const LandUseClass& c : classes.classes) {
            defined.insert(c.code);
            if (c.code == 0) {  // outside the survey: nothing to compare
                EXPECT_EQ(CommonCode(survey, 0, GolfCourses::OwnClass), 0);
                continue;
            }
            // ASSERT stops here, since common.at below would throw for a name the map lacks.
            ASSERT_TRUE(common.contains(c.name)) << c.name;
            const int code = CommonCode(survey, c.code, GolfCourses::OwnClass);
            // Codes are compared through their names, so the test does not depend on how the
            // common list is numbered.
            EXPECT_EQ(list.names[static_cast<std::size_t>(code)], common.at(c.name))
                << static_cast<int>(survey) << ": " << c.name;
        }
        // The .lus codes the window paints as building land and inland water.
        if (survey == Survey::Lus) {
            // These .lus codes are not listed classes, but they still map to common codes 7 and
            // 11.
            for (const int code : {8, 12, 13})
                EXPECT_EQ(CommonCode(survey, code, GolfCourses::OwnClass), code == 8 ? 7 : 11);
        } else {
            // For every other survey, each unlisted code maps to 0.
            for (int code = 0; code < kClassCodes; ++code) {
                if (!defined.contains(code)) {
                    EXPECT_EQ(CommonCode(survey, code, GolfCourses::OwnClass), 0) << code;
                }
            }
        }
    }
    // Codes below 0 and at or above kClassCodes also give 0.
    for (const int outside : {-1, kClassCodes, 99})
        EXPECT_EQ(CommonCode(Survey::Of2009, outside, GolfCourses::OwnClass), 0);
}

TEST(LandUseClasses, GolfCoursesAreAClassOnlyWhenBothSurveysHaveThem)
{
    // Going by the cases, golf courses are their own class only when both surveys define code 16,
    // whichever position each survey takes.
    const struct {
        Survey older, newer;
        GolfCourses golf;
    } cases[] = {
        {Survey::Of1991, Survey::Of2009, GolfCourses::OwnClass}, {Survey::Of1991, Survey::Of1991, GolfCourses::OwnClass},
        {Survey::Of1976, Survey::Of2009, GolfCourses::OtherLand}, {Survey::Of1987, Survey::Of1991, GolfCourses::OtherLand},
        {Survey::Lus, Survey::Of2009, GolfCourses::OtherLand},    {Survey::Of2009, Survey::Of1976, GolfCourses::OtherLand},
        {Survey::Of1991, Survey::UrbanOf2009, GolfCourses::OwnClass}, {Survey::UrbanOf2009, Survey::Of2009, GolfCourses::OwnClass},
        {Survey::Of1987, Survey::UrbanOf2009, GolfCourses::OtherLand},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GolfCoursesBetween(c.older, c.newer), c.golf)
            << static_cast<int>(c.older) << " " << static_cast<int>(c.newer);
    // With OtherLand the golf course code maps to 10, the code named その他の用地 in the 2009 list; with
    // OwnClass it stays kGolfCourseCode.
    EXPECT_EQ(CommonCode(Survey::Of2009, kGolfCourseCode, GolfCourses::OtherLand), 10);
    EXPECT_EQ(CommonCode(Survey::Of1991, kGolfCourseCode, GolfCourses::OtherLand), 10);
    EXPECT_EQ(CommonCode(Survey::Of1991, kGolfCourseCode, GolfCourses::OwnClass), kGolfCourseCode);
    EXPECT_EQ(CommonCode(Survey::UrbanOf2009, kGolfCourseCode, GolfCourses::OtherLand), 10);
    EXPECT_EQ(CommonCode(Survey::UrbanOf2009, kGolfCourseCode, GolfCourses::OwnClass), kGolfCourseCode);
}

}  // namespace
}  // namespace kasumida
