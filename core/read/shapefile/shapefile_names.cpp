#include "core/read/shapefile/shapefile_names.h"

#include <cctype>

namespace kasumida {
namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = AsciiLower(c);
    return lower;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "l03-b-YY_MMMM" anywhere in a lower-cased name.
void ReadYearAndMesh(const std::string& lower, NameFacts& facts)
{
    for (std::size_t at = lower.find("l03-b-"); at != std::string::npos; at = lower.find("l03-b-", at + 1)) {
        const std::string_view rest = std::string_view(lower).substr(at + 6);
        if (rest.size() < 2 || !IsDigit(rest[0]) || !IsDigit(rest[1]))
            continue;
        if (facts.year == 0) {
            const int yy = (rest[0] - '0') * 10 + (rest[1] - '0');
            facts.year = yy >= 50 ? 1900 + yy : 2000 + yy;
        }
        if (facts.firstLevelMesh == 0 && rest.size() >= 7 && rest[2] == '_' && IsDigit(rest[3]) && IsDigit(rest[4]) &&
            IsDigit(rest[5]) && IsDigit(rest[6]) && (rest.size() == 7 || !IsDigit(rest[7])))
            facts.firstLevelMesh =
                (rest[3] - '0') * 1000 + (rest[4] - '0') * 100 + (rest[5] - '0') * 10 + (rest[6] - '0');
    }
}

std::optional<Datum> DatumOfName(const std::string& lower)
{
    if (lower.find("-jgd2011") != std::string::npos)
        return Datum::Jgd2011;
    if (lower.find("-jgd") != std::string::npos)
        return Datum::Jgd2000;
    if (lower.find("-tky") != std::string::npos)
        return Datum::Tokyo;
    return std::nullopt;
}

}  // namespace

NameFacts ReadNameFacts(std::string_view name, std::string_view containerName)
{
    NameFacts facts;
    for (const std::string_view text : {name, containerName}) {
        const std::string lower = Lower(text);
        ReadYearAndMesh(lower, facts);
        if (!facts.datum)
            facts.datum = DatumOfName(lower);
    }
    return facts;
}

std::optional<Datum> DatumOfPrj(std::string_view prj)
{
    std::string key;
    for (const char c : prj)
        if (std::isalnum(static_cast<unsigned char>(c)))
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key.find("JGD2011") != std::string::npos || key.find("EPSG6668") != std::string::npos)
        return Datum::Jgd2011;
    if (key.find("JGD2000") != std::string::npos || key.find("EPSG4612") != std::string::npos)
        return Datum::Jgd2000;
    if (key.find("TOKYO") != std::string::npos || key.find("EPSG4301") != std::string::npos)
        return Datum::Tokyo;
    return std::nullopt;
}

std::string_view DatumName(Datum datum)
{
    switch (datum) {
    case Datum::Tokyo:
        return "日本測地系（Tokyo）";
    case Datum::Jgd2000:
        return "JGD2000";
    case Datum::Jgd2011:
        return "JGD2011";
    }
    return "";
}

SurveyChoice ChooseSurvey(int nameYear, bool fourDigits, bool l03bFields, const std::array<bool, kClassCodes>& seen,
                          std::vector<std::string>& warnings)
{
    if (fourDigits) {
        if (nameYear != 0 && nameYear < 2009)
            warnings.push_back("ファイル名は " + std::to_string(nameYear) +
                               " 年の調査ですが、土地利用種別のコードは 2009 年以降の 4 桁のものです。"
                               "4 桁のコードの区分で読みました。");
        if (nameYear >= 2009)
            return {nameYear, Survey::Of2009};
        return {l03bFields ? 2021 : 0, Survey::Of2009};
    }
    switch (nameYear) {
    case 1976:
        return {nameYear, Survey::Of1976};
    case 1987:
        return {nameYear, Survey::Of1987};
    case 1991:
    case 1997:
    case 2006:
        return {nameYear, Survey::Of1991};
    default:
        break;
    }
    // 0 (outside the survey) and G (golf courses) are of 1991 on; building
    // land B and the river lands of 1976 only.
    const bool later = seen[0] || seen[16];
    warnings.push_back(std::string(nameYear == 0 ? "ファイル名から調査年が分かりません。"
                                                 : "ファイル名の調査年に 1 文字のコードの区分がありません。") +
                       (later ? "1991・1997・2006 年の区分で読みました。" : "1976 年の区分で読みました。"));
    return {0, later ? Survey::Of1991 : Survey::Of1976};
}

Datum ChooseDatum(const NameFacts& facts, const std::optional<std::string>& prj, const SurveyChoice& survey,
                  std::vector<std::string>& warnings)
{
    Datum datum = Datum::Tokyo;
    if (facts.datum)
        datum = *facts.datum;
    else if (survey.survey == Survey::Of2009)
        datum = survey.year == 2021 || survey.year == 0 ? Datum::Jgd2011 : Datum::Jgd2000;
    if (!prj)
        return datum;
    const std::optional<Datum> declared = DatumOfPrj(*prj);
    if (!declared) {
        warnings.push_back("座標系の定義（.prj）の測地系が分からないため、" + std::string(DatumName(datum)) +
                           " としました。");
        return datum;
    }
    if (facts.datum && *facts.datum != *declared)
        warnings.push_back("座標系の定義（.prj）の測地系 " + std::string(DatumName(*declared)) + " が、ファイル名の " +
                           std::string(DatumName(*facts.datum)) + " と食い違います。.prj に従いました。");
    return *declared;
}

}  // namespace kasumida
