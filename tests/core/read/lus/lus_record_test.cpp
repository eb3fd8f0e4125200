#include "core/read/lus/lus_record.h"

#include <gtest/gtest.h>

#include <string>

#include "core/model/land_use_colors.h"

namespace kasumida {
namespace {

// A fitted line whose 100 fields are given; the mesh code does not matter.
LusLine Fitted(const std::string& fields)
{
    LusLine line;
    const std::string text = "53394501" + fields;
    line.length = kRecordLength;
    for (std::size_t i = 0; i < kRecordLength; ++i)
        line.text[i] = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    return line;
}

int Expected(const LusLine& line, std::size_t k)
{
    const char field[2] = {static_cast<char>(line.text[8 + 2 * k]), static_cast<char>(line.text[9 + 2 * k])};
    return ReduceLandUseCode(ReadCellField({field, 2}));
}

// Two-digit fields are read eight at a time; any other field sends its eight
// to the rule itself. Every two-digit value, and an odd field moved through
// every place of the eight, in the overlapping last eight too.
TEST(LusCells, EveryTwoDigitFieldAndOddFieldsInEveryPlace)
{
    std::string all;
    for (int value = 0; value < 100; ++value)
        all += std::to_string(value / 10) + std::to_string(value % 10);
    std::vector<std::string> cases = {all};
    for (const char* odd : {" 7", "7 ", "  ", "-1", ".6", "1A", "\xFF\xFF", "+8"})
        for (std::size_t k = 0; k < 100; k += 3) {
            std::string fields = all;
            fields.replace(2 * k, 2, odd);
            cases.push_back(fields);
        }
    for (const std::string& fields : cases) {
        const LusLine line = Fitted(fields);
        LusCellCodes codes{};
        ReadLusCells(line, codes);
        for (std::size_t k = 0; k < 100; ++k)
            ASSERT_EQ(codes[k], Expected(line, k)) << "field " << k << " of " << fields;
    }
}

}  // namespace
}  // namespace kasumida
