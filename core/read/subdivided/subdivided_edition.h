#pragma once

#include <span>
#include <string_view>

#include "core/model/land_use_classes.h"

namespace kasumida {

struct LandUseFormat;

// The fields of a subdivided-mesh table, UTF-8 and as CP932 bytes: the mesh
// code, the class code, and the photo date.
struct FieldConvention {
    std::string_view mesh;
    std::string_view code;
    std::string_view photoDate;
    std::string_view meshCp932;
    std::string_view codeCp932;
    std::string_view photoDateCp932;
};

// The fields of 2009 to 2016, in every edition alike.
inline constexpr FieldConvention kSharedFields{
    "メッシュ", "土地利用種", "撮影年月日", "\x83\x81\x83\x62\x83\x56\x83\x85", "\x93\x79\x92\x6e\x97\x98\x97\x70\x8e\xed",
    "\x8e\x42\x89\x65\x94\x4e\x8c\x8e\x93\xfa"};

// A four-digit class code other than a whole hundred, and its cell value:
// 0901 道路 is 9. A whole hundred takes the place of the letter it carries
// (1000 is A, 10) in every edition.
struct SplitCode {
    int code;
    int value;
};

// One edition of the subdivided mesh as the portal serves it, one zip per
// first-level mesh: how its files are named, the fields of its tables and the
// classes of its four-digit codes.
struct SubdividedEdition {
    const LandUseFormat* format;
    std::string_view edition;     // what people call it: "土地利用細分メッシュ"
    std::string_view namePrefix;  // in lower case, before the survey's two-digit year: "l03-b-"
    std::string_view dataCode;    // the data code less the year: "L03-b"
    // The fields of its own (those of 2009 to 2016 it shares), and the year
    // a table of them with four-digit codes is of when its name does not say.
    FieldConvention fields;
    int fieldsYear;
    Survey survey;  // the classes of its four-digit codes
    std::span<const SplitCode> splitCodes;
    bool letterCodes;  // whether it has the surveys of 1976 to 2006, with one-character codes
};

// Every edition. A table with the shared fields whose name gives no edition
// is of the one whose classes name most of its records, the first of a tie.
std::span<const SubdividedEdition* const> SubdividedEditions();

}  // namespace kasumida
