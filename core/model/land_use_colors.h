#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kasumida {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(Rgb, Rgb) = default;
};

inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};

// Colour of each land-use code 0..15; index with a code already reduced by
// ReduceLandUseCode.
using LandUseColorTable = std::array<Rgb, 16>;

void InitLandUseColors(LandUseColorTable& table);

// 1..15 stay as they are; every other value has no class and becomes 0.
constexpr int ReduceLandUseCode(long long value) { return value >= 1 && value <= 15 ? static_cast<int>(value) : 0; }

struct LegendEntry {
    int code;
    std::string_view name;  // UTF-8
};

// The twelve named classes in legend order (codes 8, 12 and 13 have no name).
std::span<const LegendEntry, 12> LegendEntries();

// Golf courses, a class the unified text format added in its 2006 survey.
// The window's map never shows it: .lus files reduce 16 to 0.
inline constexpr int kGolfCourseCode = 16;
inline constexpr Rgb kGolfCourseColor{160, 224, 96};
inline constexpr std::string_view kGolfCourseName = "ゴルフ場";

// Names of the codes 0..16 as the survey with this data code (from a unified
// text header, e.g. "L03-18M") names them; an empty name for a code without
// one. Unknown data codes, and .lus files (empty data code), get the names of
// the window's legend.
std::array<std::string_view, 17> ClassNames(std::string_view dataCode);

}  // namespace kasumida
