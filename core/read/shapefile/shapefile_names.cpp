/*
 * Reads what a download's names tell (the two-digit year, the four-digit first-level mesh and the
 * datum) and settles the datum between the .prj, the name and the survey's usual one.
 * ReadYearAndMesh scans one lower-cased text and fills only fields that are still zero.
 * ReadNameFacts scans the shapefile's name before its container's, so the name wins. NamesEdition
 * uses the same scan and asks only whether a year was found.
 */
#include "core/read/shapefile/shapefile_names.h"

#include <cctype>

#include "core/read/shapefile/dbf_table.h"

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

// "<prefix>YY_MMMM" anywhere in a lower-cased name.
void ReadYearAndMesh(const std::string& lower, std::string_view prefix, NameFacts& facts)
{
    // Every occurrence of the prefix is tried, searching again from one byte on; one not followed
    // by two digits is skipped.
    for (std::size_t at = lower.find(prefix); at != std::string::npos; at = lower.find(prefix, at + 1)) {
        const std::string_view rest = std::string_view(lower).substr(at + prefix.size());
        if (rest.size() < 2 || !IsDigit(rest[0]) || !IsDigit(rest[1]))
            continue;
        if (facts.year == 0) {
            const int yy = (rest[0] - '0') * 10 + (rest[1] - '0');
            // Years pivot at 50: "76" gives 1976 and "21" gives 2021.
            facts.year = yy >= 50 ? 1900 + yy : 2000 + yy;
        }
        // Exactly four digits must follow "_": in "l03-b-21_5339.shp" rest is "21_5339.shp",
        // giving 5339, while "21_53390" gives no mesh.
        if (facts.firstLevelMesh == 0 && rest.size() >= 7 && rest[2] == '_' && IsDigit(rest[3]) && IsDigit(rest[4]) &&
            IsDigit(rest[5]) && IsDigit(rest[6]) && (rest.size() == 7 || !IsDigit(rest[7])))
            facts.firstLevelMesh =
                (rest[3] - '0') * 1000 + (rest[4] - '0') * 100 + (rest[5] - '0') * 10 + (rest[6] - '0');
    }
}

}  // namespace

NameFacts ReadNameFacts(std::string_view name, std::string_view containerName, std::string_view prefix)
{
    NameFacts facts;
    for (const std::string_view text : {name, containerName}) {
        const std::string lower = Lower(text);
        ReadYearAndMesh(lower, prefix, facts);
        if (!facts.datum)
            facts.datum = DatumOfName(lower);
    }
    return facts;
}

bool NamesEdition(std::string_view name, std::string_view prefix)
{
    NameFacts facts;
    ReadYearAndMesh(Lower(name), prefix, facts);
    return facts.year != 0;
}

std::optional<Datum> DatumOfPrj(std::string_view prj)
{
    std::string key;
    // Only letters and digits are kept, upper-cased, so "GCS_JGD_2011" becomes "GCSJGD2011" and
    // "EPSG:6668" becomes "EPSG6668".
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

Datum ChooseDatum(const NameFacts& facts, const std::optional<std::string>& prj, Datum usual,
                  std::vector<std::string>& warnings)
{
    const Datum datum = facts.datum.value_or(usual);
    if (!prj)
        return datum;
    const std::optional<Datum> declared = DatumOfPrj(*prj);
    // A .prj that names no known datum, empty text included, warns and keeps the name's datum or
    // the usual one.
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
