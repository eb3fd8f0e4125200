/*
 * Builds CSV text a row at a time, quoting fields that need it and giving hectares to two
 * decimals.
 */
#include "core/compare/csv_rows.h"

#include <cstdio>

namespace kasumida {

void CsvRows::Add(const std::vector<std::string>& fields)
{
    // Every row gets exactly width_ fields: missing ones stay empty and extra ones are dropped, so
    // {"a"} with width 3 gives "a,,".
    for (std::size_t i = 0; i < width_; ++i) {
        if (i > 0)
            text_ += ',';
        if (i < fields.size())
            text_ += CsvField(fields[i]);
    }
    text_ += "\r\n";
}

std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string HectaresText(double hectares)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", hectares);
    return text;
}

}  // namespace kasumida
