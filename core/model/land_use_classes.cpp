#include "core/model/land_use_classes.h"

#include <algorithm>
#include <cassert>

namespace kasumida {
namespace {

// Classes of the 1976 survey, made from 1:25,000 maps. It tells apart two
// kinds of built-up land and three kinds of water; each second kind gets a
// colour near its first kind's hue so that the map still reads by class.
constexpr LandUseClass k1976Classes[] = {
    {1, "田", {127, 255, 0}},
    {2, "畑", {255, 255, 0}},
    {3, "果樹園", {255, 127, 0}},
    {4, "その他の樹木畑", {127, 63, 0}},
    {5, "森林", {0, 128, 0}},
    {6, "荒地", {127, 127, 0}},
    {7, "建物用地A（中高層の建物）", {255, 0, 0}},
    {8, "建物用地B（低層の建物）", {255, 128, 128}},
    {9, "幹線交通用地", {255, 0, 255}},
    {10, "その他の用地", {191, 191, 191}},
    {11, "湖沼", {0, 255, 255}},
    {12, "河川地A（河川敷）", {0, 176, 208}},
    {13, "河川地B（河川敷内の人工利用地）", {128, 208, 224}},
    {14, "海浜", {255, 191, 127}},
    {15, "海水域", {0, 0, 255}},
};

// Classes of the 1987 survey: one kind of built-up land, and all inland
// water as 内水地; the codes 8, C and D are not used.
constexpr LandUseClass k1987Classes[] = {
    {1, "田", {127, 255, 0}},
    {2, "畑", {255, 255, 0}},
    {3, "果樹園", {255, 127, 0}},
    {4, "その他の樹木畑", {127, 63, 0}},
    {5, "森林", {0, 128, 0}},
    {6, "荒地", {127, 127, 0}},
    {7, "建物用地", {255, 0, 0}},
    {9, "幹線交通用地", {255, 0, 255}},
    {10, "その他の用地", {191, 191, 191}},
    {11, "内水地", {0, 255, 255}},
    {14, "海浜", {255, 191, 127}},
    {15, "海水域", {0, 0, 255}},
};

// Classes of the 1991, 1997 and 2006 surveys: farmland other than paddies
// and all inland water merged, golf courses added, and 0 marks cells outside
// the survey.
constexpr LandUseClass k1991Classes[] = {
    {0, "解析範囲外", {0, 0, 0}},
    {1, "田", {127, 255, 0}},
    {2, "その他の農用地", {255, 255, 0}},
    {5, "森林", {0, 128, 0}},
    {6, "荒地", {127, 127, 0}},
    {7, "建物用地", {255, 0, 0}},
    {9, "幹線交通用地", {255, 0, 255}},
    {10, "その他の用地", {191, 191, 191}},
    {11, "河川地及び湖沼", {0, 255, 255}},
    {14, "海浜", {255, 191, 127}},
    {15, "海水域", {0, 0, 255}},
    {16, "ゴルフ場", {160, 224, 96}},
};

// Classes of the 2009, 2014, 2016 and 2021 surveys: those of 2006 with
// 幹線交通用地 split into roads, in its colour, and railways, a darker shade
// of it. The survey marks no cell as outside it: a cell without a polygon is
// simply absent.
constexpr LandUseClass k2009Classes[] = {
    {1, "田", {127, 255, 0}},
    {2, "その他の農用地", {255, 255, 0}},
    {5, "森林", {0, 128, 0}},
    {6, "荒地", {127, 127, 0}},
    {7, "建物用地", {255, 0, 0}},
    {9, "道路", {255, 0, 255}},
    {kRailwayCode, "鉄道", {128, 0, 128}},
    {10, "その他の用地", {191, 191, 191}},
    {11, "河川地及び湖沼", {0, 255, 255}},
    {14, "海浜", {255, 191, 127}},
    {15, "海水域", {0, 0, 255}},
    {16, "ゴルフ場", {160, 224, 96}},
};

// Classes of the urban mesh of 2009, 2014, 2016 and 2021, in the order of
// their codes: those of 2009 with building land told apart by kind, in reds
// from the darkest for high-rise buildings to the lightest for open low-rise
// housing, and other land by kind, public facilities and vacant lots in
// neutral tones apart from the grey of その他の用地, parks in green.
constexpr LandUseClass kUrbanClasses[] = {
    {1, "田", {127, 255, 0}},
    {2, "その他の農用地", {255, 255, 0}},
    {5, "森林", {0, 128, 0}},
    {6, "荒地", {127, 127, 0}},
    {18, "高層建物", {160, 0, 0}},
    {19, "工場", {230, 110, 40}},
    {20, "低層建物", {240, 128, 128}},
    {21, "低層建物（密集地）", {255, 0, 0}},
    {9, "道路", {255, 0, 255}},
    {kRailwayCode, "鉄道", {128, 0, 128}},
    {22, "公共施設等用地", {128, 128, 144}},
    {23, "空地", {232, 224, 200}},
    {24, "公園・緑地", {72, 184, 96}},
    {11, "河川地及び湖沼", {0, 255, 255}},
    {14, "海浜", {255, 191, 127}},
    {15, "海水域", {0, 0, 255}},
    {16, "ゴルフ場", {160, 224, 96}},
};

// The crosswalk: each survey's cell values onto the common list, one row per
// value, 0 where the survey has no such class. The 2009 surveys' 鉄道 (17)
// joins 道路 (9) in 幹線交通用地; the .lus codes follow the 1976 classes,
// whose colours and names the window took.
struct CrosswalkRow {
    int lus, of1976, of1987, of1991, of2009, urban;
};
constexpr CrosswalkRow kCrosswalk[kClassCodes] = {
    /* 0 */ {0, 0, 0, 0, 0, 0},
    /* 1 田 */ {1, 1, 1, 1, 1, 1},
    /* 2 畑 / その他の農用地 */ {2, 2, 2, 2, 2, 2},
    /* 3 果樹園 */ {2, 2, 2, 0, 0, 0},
    /* 4 その他の樹木畑 */ {2, 2, 2, 0, 0, 0},
    /* 5 森林 */ {5, 5, 5, 5, 5, 5},
    /* 6 荒地 */ {6, 6, 6, 6, 6, 6},
    /* 7 建物用地(A) */ {7, 7, 7, 7, 7, 0},
    /* 8 建物用地B */ {7, 7, 0, 0, 0, 0},
    /* 9 幹線交通用地 / 道路 */ {9, 9, 9, 9, 9, 9},
    /* A その他の用地 */ {10, 10, 10, 10, 10, 0},
    /* B 湖沼 / 内水地 / 河川地及び湖沼 */ {11, 11, 11, 11, 11, 11},
    /* C 河川地A */ {11, 11, 0, 0, 0, 0},
    /* D 河川地B */ {11, 11, 0, 0, 0, 0},
    /* E 海浜 */ {14, 14, 14, 14, 14, 14},
    /* F 海水域 */ {15, 15, 15, 15, 15, 15},
    /* G ゴルフ場 */ {0, 0, 0, kGolfCourseCode, kGolfCourseCode, kGolfCourseCode},
    /* 鉄道 */ {0, 0, 0, 0, 9, 9},
    /* 高層建物 */ {0, 0, 0, 0, 0, 7},
    /* 工場 */ {0, 0, 0, 0, 0, 7},
    /* 低層建物 */ {0, 0, 0, 0, 0, 7},
    /* 低層建物（密集地） */ {0, 0, 0, 0, 0, 7},
    /* 公共施設等用地 */ {0, 0, 0, 0, 0, 10},
    /* 空地 */ {0, 0, 0, 0, 0, 10},
    /* 公園・緑地 */ {0, 0, 0, 0, 0, 10},
};

bool HasGolfCourses(Survey survey)
{
    return survey == Survey::Of1991 || survey == Survey::Of2009 || survey == Survey::UrbanOf2009;
}

// Dull purples no class uses, one per code, so that an unexpected code
// stands out on the map and no two entries of a legend share a colour.
constexpr Rgb UnexpectedCodeColor(int code)
{
    return {static_cast<std::uint8_t>(72 + 4 * code), 40, static_cast<std::uint8_t>(96 + 4 * code)};
}

constexpr std::string_view kUnexpectedNames[kClassCodes] = {
    "未定義のコード 0",  "未定義のコード 1",  "未定義のコード 2",  "未定義のコード 3",  "未定義のコード 4",
    "未定義のコード 5",  "未定義のコード 6",  "未定義のコード 7",  "未定義のコード 8",  "未定義のコード 9",
    "未定義のコード 10", "未定義のコード 11", "未定義のコード 12", "未定義のコード 13", "未定義のコード 14",
    "未定義のコード 15", "未定義のコード 16", "未定義のコード 17", "未定義のコード 18", "未定義のコード 19",
    "未定義のコード 20", "未定義のコード 21", "未定義のコード 22", "未定義のコード 23", "未定義のコード 24",
};

Classification Build(Survey survey, std::span<const LandUseClass> classes)
{
    Classification result{survey, classes, {}, {}, 0};
    for (int code = 0; code < kClassCodes; ++code) {
        result.colors[static_cast<std::size_t>(code)] = UnexpectedCodeColor(code);
        result.names[static_cast<std::size_t>(code)] = UnexpectedCodeName(code);
    }
    // 0 is also where no record gives a cell, which maps leave black: it
    // is a class, 解析範囲外, only in the surveys that define it.
    result.colors[0] = kBlack;
    result.names[0] = "";
    for (const LandUseClass& c : classes) {
        result.colors[static_cast<std::size_t>(c.code)] = c.color;
        result.names[static_cast<std::size_t>(c.code)] = c.name;
        result.highestCode = std::max(result.highestCode, c.code);
    }
    return result;
}

Classification BuildLus()
{
    // The window's own table, kept exactly: its unnamed codes 8, 12 and 13
    // share a neighbour's colour there, and 16 never reaches a .lus map.
    static const auto classes = [] {
        LandUseColorTable table{};
        InitLandUseColors(table);
        std::array<LandUseClass, 12> list{};
        std::size_t i = 0;
        for (const LegendEntry& entry : LegendEntries())
            list[i++] = {entry.code, entry.name, table[static_cast<std::size_t>(entry.code)]};
        return list;
    }();
    Classification result = Build(Survey::Lus, classes);
    LandUseColorTable table{};
    InitLandUseColors(table);
    for (std::size_t code = 0; code < table.size(); ++code)
        result.colors[code] = table[code];
    // Painted as building land and inland water, so named as them.
    result.names[8] = result.names[7];
    result.names[12] = result.names[11];
    result.names[13] = result.names[11];
    return result;
}

}  // namespace

std::optional<Survey> SurveyOfDataCode(std::string_view dataCode)
{
    if (dataCode == "L03-51M")
        return Survey::Of1976;
    if (dataCode == "L03-62M")
        return Survey::Of1987;
    if (dataCode == "L03-03M" || dataCode == "L03-09M" || dataCode == "L03-18M")
        return Survey::Of1991;
    return std::nullopt;
}

std::optional<int> SurveyYear(std::string_view dataCode)
{
    const auto twoDigits = [](std::string_view text) -> std::optional<int> {
        if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
            return std::nullopt;
        return 10 * (text[0] - '0') + (text[1] - '0');
    };
    if (!dataCode.starts_with("L03-"))
        return std::nullopt;
    dataCode.remove_prefix(4);
    // The unified text counts in Japanese era years: the surveys from 1976
    // to 1987 in Showa (from 1926), the later ones in Heisei (from 1989).
    if (dataCode.size() == 3 && dataCode[2] == 'M') {
        const std::optional<int> era = twoDigits(dataCode.substr(0, 2));
        if (!era)
            return std::nullopt;
        return *era >= 50 ? 1925 + *era : 1988 + *era;
    }
    // The mesh downloads ("b-", "b-u-", "a-") count in the last two digits of the
    // year, the first survey being of 1976.
    std::size_t letters = 0;
    while (letters + 1 < dataCode.size() && dataCode[letters] >= 'a' && dataCode[letters] <= 'z' &&
           dataCode[letters + 1] == '-')
        letters += 2;
    if (letters == 0)
        return std::nullopt;
    const std::optional<int> year = twoDigits(dataCode.substr(letters));
    if (!year)
        return std::nullopt;
    return *year >= 76 ? 1900 + *year : 2000 + *year;
}

const Classification& ClassificationOf(Survey survey)
{
    static const Classification lus = BuildLus();
    static const Classification of1976 = Build(Survey::Of1976, k1976Classes);
    static const Classification of1987 = Build(Survey::Of1987, k1987Classes);
    static const Classification of1991 = Build(Survey::Of1991, k1991Classes);
    static const Classification of2009 = Build(Survey::Of2009, k2009Classes);
    static const Classification urban = Build(Survey::UrbanOf2009, kUrbanClasses);
    switch (survey) {
    case Survey::Lus:
        return lus;
    case Survey::Of1976:
        return of1976;
    case Survey::Of1987:
        return of1987;
    case Survey::Of1991:
        return of1991;
    case Survey::Of2009:
        return of2009;
    case Survey::UrbanOf2009:
        return urban;
    }
    assert(false);
    return lus;
}

std::string_view SurveyKey(Survey survey)
{
    switch (survey) {
    case Survey::Lus: return "LUS";
    case Survey::Of1976: return "1976";
    case Survey::Of1987: return "1987";
    case Survey::Of1991: return "1991_1997_2006";
    case Survey::Of2009: return "2009_2014_2016_2021";
    case Survey::UrbanOf2009: return "URBAN_2009_2014_2016_2021";
    }
    assert(false);
    return {};
}

GolfCourses GolfCoursesBetween(Survey older, Survey newer)
{
    return HasGolfCourses(older) && HasGolfCourses(newer) ? GolfCourses::OwnClass : GolfCourses::OtherLand;
}

int CommonCode(Survey survey, int code, GolfCourses golf)
{
    if (code < 0 || code >= kClassCodes)
        return 0;
    const CrosswalkRow& row = kCrosswalk[code];
    int common = 0;
    switch (survey) {
    case Survey::Lus: common = row.lus; break;
    case Survey::Of1976: common = row.of1976; break;
    case Survey::Of1987: common = row.of1987; break;
    case Survey::Of1991: common = row.of1991; break;
    case Survey::Of2009: common = row.of2009; break;
    case Survey::UrbanOf2009: common = row.urban; break;
    }
    if (common == kGolfCourseCode && golf == GolfCourses::OtherLand)
        return 10;
    return common;
}

const Classification& CommonClassification() { return ClassificationOf(Survey::Of1991); }

std::string_view UnexpectedCodeName(int code)
{
    assert(code >= 0 && code < kClassCodes);
    return kUnexpectedNames[code];
}

}  // namespace kasumida
