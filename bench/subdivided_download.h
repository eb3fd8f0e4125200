#pragma once

// A whole first-level mesh of the 2021 subdivided-mesh download, as the
// benchmarks that read such downloads make it, and the floor they measure
// against: a bare scan of its attribute table's two fields.

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>
#include <vector>

#include "core/model/mesh_geometry.h"
#include "tools/shapefile_writer.h"

namespace kasumida::bench {

inline constexpr const char* kSubdividedCodes[] = {"0100", "0200", "0500", "0600", "0700", "0901",
                                                   "0902", "1000", "1100", "1400", "1500", "1600"};

// Classes in runs along the rows, as land lies: fields and towns, not noise.
inline const char* SubdividedCodeOf(int south, int west)
{
    return kSubdividedCodes[static_cast<std::size_t>((south / 7 + west / 13 + (south * west) / 997) %
                                                     std::size(kSubdividedCodes))];
}

// The attribute table of mesh 5339 as the portal writes it: 630,000 cells,
// one second-level mesh of sea without any.
inline tools::TextTable WholeMeshTable()
{
    tools::TextTable table;
    table.fields = {{"L03b_001", 10}, {"L03b_002", 4}, {"L03b_003", 8}};
    char mesh[16];
    for (int q = 0; q < 8; ++q)
        for (int r = 0; r < 8; ++r) {
            if (q == 7 && r == 7)
                continue;  // sea without a cell
            for (int s = 0; s < 10; ++s)
                for (int t = 0; t < 10; ++t)
                    for (int i = 0; i < 10; ++i)
                        for (int j = 0; j < 10; ++j) {
                            std::snprintf(mesh, sizeof mesh, "5339%d%d%d%d%d%d", q, r, s, t, i, j);
                            table.records.push_back(
                                {mesh, SubdividedCodeOf(q * 100 + s * 10 + i, r * 100 + t * 10 + j), "20210401"});
                        }
        }
    return table;
}

// The floor's scan: each record's mesh code and class code read where the
// header puts them (the deletion flag, then 10 and 4 bytes), nothing checked,
// into an 800 x 800 array.
inline void ScanSubdividedTable(std::span<const char> dbf, std::vector<std::uint8_t>& cells)
{
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(dbf[at]) |
                                        static_cast<unsigned char>(dbf[at + 1]) << 8);
    };
    const std::size_t records = u16(4) | u16(6) << 16, header = u16(8), length = u16(10);
    cells.assign(static_cast<std::size_t>(kMeshCells) * kMeshCells, 0);
    for (std::size_t n = 0; n < records; ++n) {
        const char* record = dbf.data() + header + n * length;
        const char* mesh = record + 1;
        const char* code = record + 11;
        const auto d = [&](int at) { return mesh[at] - '0'; };
        const int south = d(4) * 100 + d(6) * 10 + d(8);
        const int west = d(5) * 100 + d(7) * 10 + d(9);
        const int value = code[1] == '9' && code[3] == '2' ? 17 : (code[0] - '0') * 10 + (code[1] - '0');
        cells[static_cast<std::size_t>(799 - south) * kMeshCells + static_cast<std::size_t>(west)] =
            static_cast<std::uint8_t>(value);
    }
}

}  // namespace kasumida::bench
