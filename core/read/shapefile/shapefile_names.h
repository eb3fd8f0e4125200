#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/land_use_classes.h"
#include "core/model/datum.h"

namespace kasumida {

// What the subdivided-mesh shapefiles are known by: their field names, and
// what their file names say of the survey, the mesh and the datum.

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The fields of each convention, UTF-8 and as CP932 bytes: the mesh code,
// the class code, and the photo date that marks 2016 and 2021.
struct FieldConvention {
    std::string_view mesh;
    std::string_view code;
    std::string_view photoDate;
    std::string_view meshCp932;
    std::string_view codeCp932;
    std::string_view photoDateCp932;
};
inline constexpr FieldConvention kFieldConventions[] = {
    // 1976 to 2006, and 2021 with L03b_003 as the photo date.
    {"L03b_001", "L03b_002", "L03b_003", "L03b_001", "L03b_002", "L03b_003"},
    // 2009 to 2016.
    {"メッシュ", "土地利用種", "撮影年月日", "\x83\x81\x83\x62\x83\x56\x83\x85", "\x93\x79\x92\x6e\x97\x98\x97\x70\x8e\xed",
     "\x8e\x42\x89\x65\x94\x4e\x8c\x8e\x93\xfa"},
};

// A field name as stored matches one of the known names when it is that
// name in the encoding, cut to the eleven bytes a field name holds (where a
// writer may have dropped a character split there as well).
bool FieldNameIs(std::string_view stored, std::string_view encoded);

// What a download's names tell: "L03-b-21_5339-jgd2011_GML".
struct NameFacts {
    int year = 0;            // 1976 ... 2021
    int firstLevelMesh = 0;  // 5339
    std::optional<Datum> datum;
};
NameFacts ReadNameFacts(std::string_view name, std::string_view containerName);

// The datum a .prj file's coordinate system names, if it names one of ours.
std::optional<Datum> DatumOfPrj(std::string_view prj);

std::string_view DatumName(Datum datum);

struct SurveyChoice {
    int year = 0;
    Survey survey = Survey::Of2009;
};

// The survey of a table: four-digit codes are 2009 on (2021 where the
// fields are named L03b_00n); one-character codes by the name's year, else
// guessed from the codes present (seen[value]), with a warning.
SurveyChoice ChooseSurvey(int nameYear, bool fourDigits, bool l03bFields, const std::array<bool, kClassCodes>& seen,
                          std::vector<std::string>& warnings);

// The datum: a .prj that names one wins over the name, which wins over the
// survey's usual datum; a contradiction between .prj and name warns.
Datum ChooseDatum(const NameFacts& facts, const std::optional<std::string>& prj, const SurveyChoice& survey,
                  std::vector<std::string>& warnings);

}  // namespace kasumida
