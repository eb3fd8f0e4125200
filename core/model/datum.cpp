/*
 * Maps download names to geodetic datums, and maps datums to the names used in messages.
 */
#include "core/model/datum.h"

#include <string>

namespace kasumida {

std::optional<Datum> DatumOfName(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // This is tested before "-jgd", which every "-jgd2011" name also contains; the lowering above
    // changes only ASCII letters.
    if (lower.find("-jgd2011") != std::string::npos)
        return Datum::Jgd2011;
    if (lower.find("-jgd") != std::string::npos)
        return Datum::Jgd2000;
    if (lower.find("-tky") != std::string::npos)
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

}  // namespace kasumida
