#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "ui/command_line.h"

namespace kasumida {

// The command line's own words in both languages; "%1" and "%2" stand for
// what they are about.
struct Words {
    std::string_view english;
    std::string_view japanese;
};

inline std::string Say(const Words& words, Language language, std::string_view first = {},
                       std::string_view second = {})
{
    std::string text(language == Language::Japanese ? words.japanese : words.english);
    for (const auto& [mark, value] : {std::pair{std::string_view("%1"), first}, std::pair{std::string_view("%2"), second}})
        if (const std::size_t at = text.find(mark); at != std::string::npos)
            text.replace(at, mark.size(), value);
    return text;
}

}  // namespace kasumida
