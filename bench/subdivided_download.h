#pragma once

// A whole first-level mesh of a subdivided-mesh download (the 2021 survey, or
// the urban mesh of 2016), as the benchmarks that read such downloads make
// it, and the floor they measure against: a bare scan of its attribute
// table's two fields.

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "core/model/mesh_geometry.h"
#include "tools/shapefile_writer.h"

namespace kasumida::bench {

struct Edition {
    const char* zip;   // the zip's name less ".zip", also its folder inside
    const char* stem;  // the shapefile's
    std::vector<tools::TextTable::Field> fields;
    std::vector<const char*> codes;
    const char* date;
    const char* prj;
    bool urban;  // its codes 07xx and 10xx take values of their own
};

inline const Edition kSubdivided2021{
    "L03-b-21_5339-jgd2011_GML",
    "L03-b-21_5339",
    {{"L03b_001", 10}, {"L03b_002", 4}, {"L03b_003", 8}},
    {"0100", "0200", "0500", "0600", "0700", "0901", "0902", "1000", "1100", "1400", "1500", "1600"},
    "20210401",
    "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
    false,
};

// メッシュ, 土地利用種, 撮影年月日 in Shift_JIS, without a .cpg.
inline const Edition kUrban2016{
    "L03-b-u-16_5339-jgd_GML",
    "L03-b-u-16_5339",
    {{"\x83\x81\x83\x62\x83\x56\x83\x85", 10},
     {"\x93\x79\x92\x6e\x97\x98\x97\x70\x8e\xed", 4},
     {"\x8e\x42\x89\x65\x94\x4e\x8c\x8e\x93\xfa", 8}},
    {"0100", "0200", "0500", "0600", "0701", "0702", "0703", "0704", "0901", "0902", "1001", "1002", "1003", "1100",
     "1400", "1500", "1600"},
    "20160401",
    "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
    true,
};

// Classes in runs along the rows, as land lies: fields and towns, not noise.
inline const char* CodeOf(const Edition& edition, int south, int west)
{
    return edition.codes[static_cast<std::size_t>((south / 7 + west / 13 + (south * west) / 997) %
                                                  edition.codes.size())];
}

// The attribute table of mesh 5339 as the portal writes it: 630,000 cells,
// one second-level mesh of sea without any.
inline tools::TextTable WholeMeshTable(const Edition& edition = kSubdivided2021)
{
    tools::TextTable table;
    table.fields = edition.fields;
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
                                {mesh, CodeOf(edition, q * 100 + s * 10 + i, r * 100 + t * 10 + j), edition.date});
                        }
        }
    return table;
}

// The floor's scan: each record's mesh code and class code read where the
// header puts them (the deletion flag, then 10 and 4 bytes), nothing checked,
// into an 800 x 800 array. A class code is its hundreds, but for 0902 鉄道
// (17) and, in the urban mesh, the codes its table of values gives.
inline void ScanSubdividedTable(std::span<const char> dbf, std::vector<std::uint8_t>& cells, bool urban = false)
{
    // The urban codes by their hundreds (7 or 10) and units (1 to 4).
    std::array<std::array<std::uint8_t, 5>, 11> urbanValues{};
    urbanValues[7] = {7, 18, 19, 20, 21};
    urbanValues[10] = {10, 22, 23, 24, 0};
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
        const int hundreds = (code[0] - '0') * 10 + (code[1] - '0');
        int value = code[1] == '9' && code[3] == '2' ? 17 : hundreds;
        if (urban && (hundreds == 7 || hundreds == 10))
            value = urbanValues[static_cast<std::size_t>(hundreds)][static_cast<std::size_t>(code[3] - '0')];
        cells[static_cast<std::size_t>(799 - south) * kMeshCells + static_cast<std::size_t>(west)] =
            static_cast<std::uint8_t>(value);
    }
}

}  // namespace kasumida::bench
