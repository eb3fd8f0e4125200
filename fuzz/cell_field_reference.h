#pragma once

#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace kasumida::reference {

// The leading-number rule written for plain reading rather than speed, to
// check ReadCellField against: drop every blank, tab and line feed first, then
// take an optional sign, digits with at most one point, and round the exact
// decimal value half to even by comparing digit strings. Returns nothing when
// the rounded value does not fit in an int.
inline std::optional<int> CellFieldValue(std::string_view field)
{
    std::string text;
    for (const char c : field)
        if (c != ' ' && c != '\t' && c != '\n')
            text += c;

    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    std::string whole;
    std::string fraction;
    bool seenPoint = false;
    for (const char c : rest) {
        if (c == '.' && !seenPoint)
            seenPoint = true;
        else if (c >= '0' && c <= '9')
            (seenPoint ? fraction : whole) += c;
        else
            break;
    }

    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    whole.erase(0, whole.find_first_not_of('0'));
    if (whole.empty())
        whole = "0";

    // fraction is now below, exactly at or above one half.
    const bool half = fraction == "5";
    const bool aboveHalf = !fraction.empty() && (fraction[0] > '5' || (fraction[0] == '5' && !half));
    const bool wholeIsOdd = (whole.back() - '0') % 2 == 1;
    if (aboveHalf || (half && wholeIsOdd)) {
        // Add one to the decimal string.
        std::size_t i = whole.size();
        while (i > 0 && whole[i - 1] == '9')
            whole[--i] = '0';
        if (i == 0)
            whole.insert(whole.begin(), '1');
        else
            ++whole[i - 1];
    }

    if (whole.size() > 10)
        return std::nullopt;
    const long long magnitude = std::stoll(whole);
    if (magnitude > INT_MAX)
        return std::nullopt;
    return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace kasumida::reference
