// Feeds arbitrary bytes to the subdivided-mesh reader as an attribute table
// (.dbf), under a name (of either edition, or of none), .cpg and .shp header
// chosen by the first byte. A
// hostile table must be refused with Error or read into a whole raster of
// the cell values a class code can give, never read out of bounds.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/read/subdivided/subdivided_mesh.h"
#include "core/model/mesh_geometry.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace kasumida;

[[noreturn]] void Fail(const char* what) { fuzz::Fail("shapefile_table_fuzz", what); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned choice = data[0];
    const std::string_view table(reinterpret_cast<const char*>(data) + 1, size - 1);
    ShapefileParts parts;
    // The name of a subdivided-mesh download of 1976 or 2021, of an urban one,
    // or a name of no edition, which leaves the edition to the fields and codes.
    const std::size_t named = (choice & 1) | (choice & 64) >> 5;
    constexpr const char* kNames[] = {"L03-b-76_5339_LandUseSubdivisionMesh", "L03-b-21_5339", "L03-b-u-16_5339",
                                      "landuse"};
    constexpr const char* kContainers[] = {"L03-b-76_5339_GML", "L03-b-21_5339-jgd2011_GML", "L03-b-u-16_5339-jgd_GML",
                                           "downloads"};
    parts.name = kNames[named];
    parts.containerName = (choice & 2) != 0 ? kContainers[named] : "";
    if ((choice & 4) != 0)
        parts.cpg = (choice & 8) != 0 ? "UTF-8" : "CP932";
    if ((choice & 16) != 0)
        parts.prj = "GEOGCS[\"GCS_JGD_2011\"]";
    parts.dbf.assign(table.begin(), table.end());
    // A .shp header whose box is the whole of mesh 5339, or bytes of the table.
    if ((choice & 32) != 0)
        parts.header.assign(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(table.size(), 100)));
    try {
        const SubdividedMesh mesh = ReadSubdividedMesh(parts);
        if (mesh.edition == nullptr || mesh.edition->format == nullptr)
            Fail("no edition");
        if (mesh.cells.size() != static_cast<std::size_t>(kMeshCells) * kMeshCells)
            Fail("the raster is not a whole first-level mesh");
        if (std::any_of(mesh.cells.begin(), mesh.cells.end(), [](std::uint8_t v) { return v >= kClassCodes; }))
            Fail("a cell value no class code gives");
        if (mesh.placed > table.size())
            Fail("more records placed than the table can hold");
    } catch (const Error&) {
    }
    return 0;
}
