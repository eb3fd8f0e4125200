#include "core/model/land_use_colors.h"

namespace kasumida {

void InitLandUseColors(LandUseColorTable& table)
{
    table[0] = {0, 0, 0};
    table[1] = {127, 255, 0};
    table[2] = {255, 255, 0};
    table[3] = {255, 127, 0};
    table[4] = {127, 63, 0};
    table[5] = {0, 128, 0};  // forest's green is 128, not 127
    table[6] = {127, 127, 0};
    table[7] = {255, 0, 0};
    table[9] = {255, 0, 255};
    table[10] = {191, 191, 191};
    table[11] = {0, 255, 255};
    table[14] = {255, 191, 127};
    table[15] = {0, 0, 255};
    // The unnamed codes share the colour of their neighbour class.
    table[8] = table[7];
    table[12] = table[11];
    table[13] = table[11];
}

std::span<const LegendEntry, 12> LegendEntries()
{
    static constexpr LegendEntry entries[] = {
        {1, "田"},
        {2, "畑"},
        {3, "果樹園"},
        {4, "その他の樹林地"},
        {5, "森林"},
        {6, "荒地"},
        {7, "建物用地"},
        {9, "幹線交通用地"},
        {10, "その他の用地"},
        {11, "内水地"},
        {14, "海浜"},
        {15, "海水域"},
    };
    return entries;
}

std::array<std::string_view, 17> ClassNames(std::string_view dataCode)
{
    std::array<std::string_view, 17> names{};
    for (const LegendEntry& entry : LegendEntries())
        names[static_cast<std::size_t>(entry.code)] = entry.name;
    names[kGolfCourseCode] = kGolfCourseName;
    // The 2006 survey merged the farmland other than paddies, and rivers with
    // lakes, under wider names.
    if (dataCode == "L03-18M") {
        names[2] = "その他の農用地";
        names[11] = "河川地及び湖沼";
    }
    return names;
}

}  // namespace kasumida
