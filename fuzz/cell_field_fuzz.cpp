// Differential fuzzing of the leading-number rule: ReadCellField against the
// plain reference. Any disagreement aborts with the field in hex.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/model/land_use_colors.h"
#include "core/draw/land_use_map.h"
#include "core/read/lus/lus_record.h"
#include "fuzz/cell_field_reference.h"

namespace {

[[noreturn]] void Mismatch(std::string_view field, int actual, const char* expected)
{
    std::fprintf(stderr, "ReadCellField mismatch for field (hex):");
    for (const char c : field)
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n  ReadCellField gave %d, the reference %s\n", actual, expected);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view field(reinterpret_cast<const char*>(data), size);
    const int actual = kasumida::ReadCellField(field);
    const auto expected = kasumida::reference::CellFieldValue(field);
    if (expected) {
        if (actual != *expected)
            Mismatch(field, actual, std::to_string(*expected).c_str());
    } else if (kasumida::ReduceLandUseCode(actual) != 0) {
        // Values beyond the int range are not pinned down; they must still
        // reduce to "no class".
        Mismatch(field, actual, "is beyond the int range (code 0)");
    }
    return 0;
}
