#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "core/model/land_use_colors.h"

namespace kasumida {

// The classifications land-use mesh data has been surveyed in. The .lus files
// the window has always read carry the window's own twelve classes; the
// downloads name theirs by the survey (a unified text file's data code, a
// subdivided-mesh file's name). One cell value means one class family in
// every survey: a letter code keeps its place (A is 10 … G is 16), and the
// four-digit codes of 2009 on take the place of the letter they carry
// (code / 100), with 0902 鉄道 as 17 beside 0901 道路 as 9. The urban mesh's
// kinds of building land (0701 to 0704) and of other land (1001 to 1003)
// follow as 18 to 24.
enum class Survey {
    Lus,          // .lus files: the window's legend, codes 1..15
    Of1976,       // 1976 (L03-51M, L03-b-76): fifteen classes, 1..F
    Of1987,       // 1987 (L03-62M, L03-b-87): twelve classes, 1..F less 8, C and D
    Of1991,       // 1991, 1997, 2006 (L03-03M, L03-09M, L03-18M, L03-b-91/97/06): eleven classes and 0
    Of2009,       // 2009, 2014, 2016, 2021 (L03-b-09/14/16/21): twelve classes, 道路 and 鉄道 apart
    UrbanOf2009,  // the urban mesh of 2009, 2014, 2016, 2021 (L03-b-u-09/14/16/21): seventeen classes,
                  // those of 2009 with building land and other land by kind (18..24)
};

// The survey of a unified text file's data code ("L03-51M"); nothing for a
// data code no published list describes.
std::optional<Survey> SurveyOfDataCode(std::string_view dataCode);

// The year a survey was made in, from the data code of its unified text
// ("L03-51M": Showa 51, 1976; "L03-09M": Heisei 9, 1997) or the name of its
// mesh download ("L03-b-09", "L03-b-u-16", "L03-a-09": 2009, 2016, 2009);
// nothing for any other name.
std::optional<int> SurveyYear(std::string_view dataCode);

inline constexpr int kClassCodes = 25;      // cell values 0..24 (0..9, A..G, 鉄道, then the urban kinds)
inline constexpr int kRailwayCode = 17;     // 0902 鉄道 of 2009 on

struct LandUseClass {
    int code;
    std::string_view name;  // UTF-8
    Rgb color;
};

// Everything a map or a legend of one survey needs.
struct Classification {
    Survey survey;
    // The survey's own classes, in legend order (by code, but 鉄道 right
    // after 道路).
    std::span<const LandUseClass> classes;
    // The colour of every code a cell can hold. Codes the survey does not
    // define get colours of their own, so that none is mistaken for a class;
    // 0, where no record gives a cell, is black.
    std::array<Rgb, kClassCodes> colors;
    // The name of every code; a code the survey does not define is named
    // so that it reads as unexpected (UnexpectedCodeName), but 0, where no
    // record gives a cell, has no name unless the survey defines it. A .lus file's
    // codes 8, 12 and 13, painted in the colours of 7 and 11, carry those
    // classes' names.
    std::array<std::string_view, kClassCodes> names;
    // The highest code the survey names: a colour table or a legend of its
    // codes ends there.
    int highestCode = 0;
};

// The .lus classification keeps the window's colours (InitLandUseColors)
// and legend (LegendEntries) exactly.
const Classification& ClassificationOf(Survey survey);

// The survey's name where a GIS shows which classes a layer's values name:
// "1976", "1991_1997_2006", "LUS".
std::string_view SurveyKey(Survey survey);

// Surveys compare class by class only through one common list: the classes
// of the 2006 survey (ClassificationOf(Survey::Of1991)). Every survey's codes
// go onto it by the crosswalk in land_use_classes.cpp: 1976/1987's 畑, 果樹園
// and その他の樹木畑 → その他の農用地; 建物用地A/B → 建物用地; 湖沼, 河川地A/B and
// 内水地 → 河川地及び湖沼; 2009 on, 道路 and 鉄道 → 幹線交通用地; the urban
// mesh's kinds of building land → 建物用地, its kinds of other land →
// その他の用地.
//
// ゴルフ場 has a class of its own from 1991 on; before, golf courses lie
// inside その他の用地. Compared with an earlier survey, it joins その他の用地
// on both sides, or every golf course would read as new.
enum class GolfCourses { OwnClass, OtherLand };

// OwnClass only when both surveys have golf courses as a class.
GolfCourses GolfCoursesBetween(Survey older, Survey newer);

// The common code of a survey's cell value; 0 (no class to compare) for 0,
// and for a value the survey does not define.
int CommonCode(Survey survey, int code, GolfCourses golf);

// The common list's names and colours.
const Classification& CommonClassification();

// "未定義のコード 8" and so on: the name of a code its survey does not define.
std::string_view UnexpectedCodeName(int code);

}  // namespace kasumida
