/*
 * Checks UnifiedRecordShape, built from a line length and a line end, against a byte-by-byte
 * reference. A known-good record is changed one byte at a time, every byte value in every place up
 * to the stride. Each vector kind the processor runs must then agree with UsualRecord. Padding the
 * record out to Reach gives the wide checks bytes to read past the line end.
 */
#include "core/read/unified/record_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kasumida {
namespace {

using Kind = VectorKind;

// Only the kinds RunsVectorKind accepts, taken in the order Plain, Avx2, Avx512, so a kind this
// processor does not run is never called.
std::vector<Kind> KindsThisProcessorRuns()
{
    std::vector<Kind> kinds;
    for (const Kind kind : {Kind::Plain, Kind::Avx2, Kind::Avx512})
        if (RunsVectorKind(kind))
            kinds.push_back(kind);
    return kinds;
}

// The usual record written out field by field, apart from the tables.
bool UsualRecord(const std::string& line, std::size_t lineLength, const std::string& ending)
{
    const char terminator = ending.back();
    if (line.compare(0, 5, "M   3") != 0 && line.compare(0, 5, "M  3 ") != 0)
        return false;
    // Bytes 5 to 12 must be digits, and places 9 and 10 may only hold 0 to 7; in the good record
    // these bytes are 53397701.
    for (std::size_t i = 5; i < 13; ++i)
        if (line[i] < '0' || line[i] > (i == 9 || i == 10 ? '7' : '9'))
            return false;
    // Between the code and the last 100 bytes any byte but the terminator may stand, so with CR LF
    // a lone CR there is still accepted.
    for (std::size_t i = 13; i < lineLength - 100; ++i)
        if (line[i] == terminator)
            return false;
    // The last 100 bytes before the line end may hold only 0-9 and A-G.
    for (std::size_t i = lineLength - 100; i < lineLength; ++i)
        if (!(line[i] >= '0' && line[i] <= '9') && !(line[i] >= 'A' && line[i] <= 'G'))
            return false;
    // The ending itself must follow at lineLength, byte for byte.
    return line.compare(lineLength, ending.size(), ending) == 0;
}

// Every byte value in every place of records of three lengths and each line
// end, through every kind of check this processor runs; bytes past the
// record's line end, which the wide checks read, must not matter.
TEST(UnifiedRecordShape, EveryByteInEveryPlaceAsTheFieldsSay)
{
    for (const std::size_t lineLength : {113u, 237u, 300u}) {
        for (const std::string ending : {"\r\n", "\n", "\r"}) {
            SCOPED_TRACE(std::to_string(lineLength) + (ending == "\r\n" ? " CR LF" : ending == "\n" ? " LF" : " CR"));
            const auto shape = UnifiedRecordShape::For(lineLength, ending.back(), ending.size() == 2);
            ASSERT_TRUE(shape);
            ASSERT_EQ(shape->Stride(), lineLength + ending.size());
            ASSERT_GE(shape->Reach(), shape->Stride());
            // The filler is the line-end character that is not the terminator: CR for LF and CR
            // LF, LF for CR. Lengths 113, 237 and 300 give 0, 124 and 187 filler bytes.
            std::string good = "M  3 53397701" + std::string(lineLength - 113, '\r' + '\n' - ending.back());
            // The 100 table bytes cycle through the 17 symbols 0-9 and A-G.
            for (int k = 0; k < 100; ++k)
                good += "0123456789ABCDEFG"[k % 17];
            good += ending;
            // Bytes from the stride up to Reach repeat the terminator; the loop below changes only
            // places under the stride.
            good += std::string(shape->Reach() - good.size(), ending.back());
            for (const Kind kind : KindsThisProcessorRuns())
                ASSERT_TRUE(shape->Matches(kind, good.data())) << static_cast<int>(kind);
            for (std::size_t place = 0; place < shape->Stride(); ++place) {
                for (int b = 0; b < 256; ++b) {
                    std::string line = good;
                    line[place] = static_cast<char>(b);
                    const bool expected = UsualRecord(line, lineLength, ending);
                    for (const Kind kind : KindsThisProcessorRuns())
                        ASSERT_EQ(shape->Matches(kind, line.data()), expected)
                            << "kind " << static_cast<int>(kind) << ", byte " << b << " in place " << place;
                }
            }
        }
    }
    // 112 leaves fewer than the 13 head bytes in front of the 100 table bytes; For gives no shape
    // for it, nor for 9999.
    EXPECT_FALSE(UnifiedRecordShape::For(112, '\n', true));
    EXPECT_FALSE(UnifiedRecordShape::For(9999, '\n', true));
}

}  // namespace
}  // namespace kasumida
