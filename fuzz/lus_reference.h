#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/land_use_colors.h"
#include "fuzz/cell_field_reference.h"

namespace kasumida::reference {

// The reading rules of a .lus file written for plain reading rather than
// speed, to check the readers against.

struct LusLineSpan {
    std::size_t start;  // first byte of the line
    std::size_t end;    // its line end (or the end of the data)
    std::size_t next;   // where the next line starts
};

// A file holding no carriage return but some line feed ends its lines with
// line feeds; any other ends them with carriage returns, each swallowing a
// line feed right after it. A line starting with 0x1A ends the data.
inline std::vector<LusLineSpan> LusLines(std::string_view bytes)
{
    const bool lineFeeds = bytes.find('\r') == std::string_view::npos && bytes.find('\n') != std::string_view::npos;
    const char terminator = lineFeeds ? '\n' : '\r';
    std::vector<LusLineSpan> lines;
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] != '\x1A') {
        const std::size_t end = std::min(bytes.find(terminator, i), bytes.size());
        std::size_t next = end == bytes.size() ? end : end + 1;
        if (!lineFeeds && next < bytes.size() && bytes[next] == '\n')
            ++next;
        lines.push_back({i, end, next});
        i = next;
    }
    return lines;
}

// The number of lines LusLines finds, without holding them.
inline std::size_t CountLusLines(std::string_view bytes)
{
    const bool lineFeeds = bytes.find('\r') == std::string_view::npos && bytes.find('\n') != std::string_view::npos;
    const char terminator = lineFeeds ? '\n' : '\r';
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < bytes.size() && bytes[i] != '\x1A') {
        ++count;
        const std::size_t end = std::min(bytes.find(terminator, i), bytes.size());
        i = end == bytes.size() ? end : end + 1;
        if (!lineFeeds && i < bytes.size() && bytes[i] == '\n')
            ++i;
    }
    return count;
}

// The first `width` characters of a line, blanks filling up; a Shift_JIS
// double-byte character is one character, here 0xFF.
inline std::vector<unsigned char> FitLusLine(std::string_view line, std::size_t width)
{
    const auto lead = [](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
    const auto trail = [](unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); };
    std::vector<unsigned char> chars;
    for (std::size_t i = 0; i < line.size() && chars.size() < width; ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if (lead(b) && i + 1 < line.size() && trail(static_cast<unsigned char>(line[i + 1]))) {
            chars.push_back(0xFF);
            ++i;
        } else {
            chars.push_back(b);
        }
    }
    chars.resize(width, ' ');
    return chars;
}

// The first-level mesh of a placed record, or nothing when the index skips it.
inline std::optional<int> LusMesh(std::string_view line)
{
    if (line.empty())
        return std::nullopt;
    const auto chars = FitLusLine(line, 8);
    const auto digit = [&](std::size_t i, char highest) { return chars[i] >= '0' && chars[i] <= highest; };
    for (std::size_t i = 0; i < 8; ++i)
        if (!digit(i, i == 4 || i == 5 ? '7' : '9'))
            return std::nullopt;
    // Latitude part 30-68, longitude part 22-53: the meshes of Japan.
    const int latitude = (chars[0] - '0') * 10 + (chars[1] - '0');
    const int longitude = (chars[2] - '0') * 10 + (chars[3] - '0');
    if (latitude < 30 || latitude > 68 || longitude < 22 || longitude > 53)
        return std::nullopt;
    return latitude * 100 + longitude;
}

// The land-use code of cell k of a fitted line.
inline int LusCellCode(const std::vector<unsigned char>& fitted, std::size_t k)
{
    const char field[2] = {static_cast<char>(fitted[8 + 2 * k]), static_cast<char>(fitted[9 + 2 * k])};
    const auto value = CellFieldValue({field, 2});
    return value ? ReduceLandUseCode(*value) : 0;
}

}  // namespace kasumida::reference
