#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "core/draw/land_use_colors.h"

namespace kasumida {

// The classifications land-use mesh data has been surveyed in. The .lus files
// the window has always read carry the window's own twelve classes; the
// unified text files name theirs by the survey's data code.
enum class Survey {
    Lus,    // .lus files: the window's legend, codes 1..15
    Early,  // 1976 (L03-51M) and 1987 (L03-62M): fifteen classes, 1..F
    Later,  // 1991, 1997, 2006 (L03-03M, L03-09M, L03-18M): eleven classes and 0
};

// The survey of a unified text file's data code ("L03-51M"); nothing for a
// data code no published list describes.
std::optional<Survey> SurveyOfDataCode(std::string_view dataCode);

inline constexpr int kClassCodes = 17;  // cell codes 0..16 (0..9, then A..G)

struct LandUseClass {
    int code;
    std::string_view name;  // UTF-8
    Rgb color;
};

// Everything a map or a legend of one survey needs.
struct Classification {
    Survey survey;
    // The survey's own classes, in legend order (by code).
    std::span<const LandUseClass> classes;
    // The colour of every code a cell can hold. Codes the survey does not
    // define get colours of their own, so that none is mistaken for a class.
    std::array<Rgb, kClassCodes> colors;
    // The name of every code; a code the survey does not define is named
    // so that it reads as unexpected (UnexpectedCodeName). A .lus file's
    // unnamed codes 8, 12 and 13 are named that way too.
    std::array<std::string_view, kClassCodes> names;
};

// The .lus classification keeps the window's colours (InitLandUseColors)
// and legend (LegendEntries) exactly.
const Classification& ClassificationOf(Survey survey);

// "未定義のコード 8" and so on: the name of a code its survey does not define.
std::string_view UnexpectedCodeName(int code);

}  // namespace kasumida
