#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kasumida {

// Tables as spreadsheet programs on Japanese desktops read CSV: UTF-8 with
// a byte order mark, CR LF line ends, and every row as wide as the header
// (a row given fewer fields is filled with empty ones).
class CsvRows {
public:
    explicit CsvRows(std::size_t width) : width_(width) {}

    void Add(const std::vector<std::string>& fields);
    std::string Text() && { return std::move(text_); }

private:
    std::size_t width_;
    std::string text_ = "\xEF\xBB\xBF";
};

// A field as spreadsheets read it back: quoted, its quotes doubled, where it
// holds a separator, a quote or a line end (a file name may).
std::string CsvField(std::string_view text);

// Hectares as the tables give them: two decimals, 0.01 ha.
std::string HectaresText(double hectares);

}  // namespace kasumida
