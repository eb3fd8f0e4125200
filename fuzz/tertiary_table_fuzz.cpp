// Feeds arbitrary bytes to the third-level mesh reader as an attribute table
// (.dbf), under a name, .cpg and .prj chosen by the first byte. A hostile
// table must be refused with Error or read into whole 80 x 80 grids, every
// cell coloured by a class of the largest area, never read out of bounds.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/model/mesh_geometry.h"
#include "core/read/tertiary/tertiary_table.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace kasumida;

[[noreturn]] void Fail(const char* what) { fuzz::Fail("tertiary_table_fuzz", what); }

constexpr const char* kNames[] = {"L03-a-76_5339_TertiaryLandUseMesh", "L03-a-87_5339_TertiaryLandUseMesh",
                                  "L03-a-06_5339_TertiaryLandUseMesh", "L03-a-16_5339", "L03-a-21_5339", "landuse",
                                  "L03-a-97_5339_TertiaryLandUseMesh", "L03-a-14_5339"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned choice = data[0];
    const std::string_view table(reinterpret_cast<const char*>(data) + 1, size - 1);
    ShapefileParts parts;
    parts.name = kNames[choice & 7];
    if ((choice & 8) != 0)
        parts.cpg = (choice & 16) != 0 ? "UTF-8" : "CP932";
    if ((choice & 32) != 0)
        parts.prj = "GEOGCS[\"GCS_JGD_2011\"]";
    parts.dbf.assign(table.begin(), table.end());
    // A .shp header of bytes of the table.
    if ((choice & 64) != 0)
        parts.header.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(table.size(), 100)));
    try {
        const TertiaryMesh mesh = ReadTertiaryMesh(parts);
        constexpr std::size_t kCells = static_cast<std::size_t>(kTertiaryCells) * kTertiaryCells;
        if (mesh.values.size() != kCells || mesh.areas.size() != mesh.fields.size() || mesh.fields.empty())
            Fail("the grids are not a whole first-level mesh per field");
        if (mesh.placed > table.size())
            Fail("more records placed than the table can hold");
        for (std::size_t at = 0; at < kCells; ++at) {
            std::uint32_t largest = 0;
            for (const auto& areas : mesh.areas) {
                if (areas.size() != kCells)
                    Fail("an area grid is not a whole first-level mesh");
                largest = std::max(largest, areas[at]);
            }
            const int value = mesh.values[at];
            bool found = largest == 0 && value == 0;
            for (std::size_t i = 0; i < mesh.fields.size(); ++i)
                found |= largest > 0 && mesh.areas[i][at] == largest && mesh.fields[i].value == value;
            if (!found)
                Fail("a cell not coloured by a class of its largest area");
        }
    } catch (const Error&) {
    }
    return 0;
}
