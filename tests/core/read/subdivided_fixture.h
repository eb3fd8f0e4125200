#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/shapefile_writer.h"
#include "tools/zip_writer.h"

namespace kasumida::testing {

// A subdivided-mesh shapefile written as the portal writes one: a square
// polygon per 100 m cell at the place its 10-digit mesh code names, and the
// attribute table in one survey's fields, so that GDAL's own rasteriser
// reading the polygons checks what is read from the table.
struct SubdividedCell {
    std::string mesh;  // 10 digits: third-level code, row from the south, column from the west
    std::string code;  // "7", "E", "0902"
};

struct SubdividedFields {
    const char* mesh;
    const char* code;
    const char* date;  // nullptr where the survey has no photo date
    int codeWidth;
};
inline constexpr SubdividedFields k1976Fields{"L03b_001", "L03b_002", nullptr, 1};
inline constexpr SubdividedFields k2021Fields{"L03b_001", "L03b_002", "L03b_003", 4};
// 2009 to 2016 in both editions, the names in Shift_JIS as the portal stores
// them, with no .cpg: メッシュ, 土地利用種, 撮影年月日.
inline constexpr SubdividedFields kShiftJisFields{"\x83\x81\x83\x62\x83\x56\x83\x85",
                                                  "\x93\x79\x92\x6e\x97\x98\x97\x70\x8e\xed",
                                                  "\x8e\x42\x89\x65\x94\x4e\x8c\x8e\x93\xfa", 4};
// The urban mesh of 2021.
inline constexpr SubdividedFields kUrban2021Fields{"L03b_u_001", "L03b_u_002", "L03b_u_003", 4};

inline constexpr const char* kJgd2011Prj =
    "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// Writes folder/stem.shp, .shx, .dbf, and .prj when prj is given.
inline void WriteSubdividedShapefile(const std::filesystem::path& folder, const std::string& stem,
                                     const std::vector<SubdividedCell>& cells, const SubdividedFields& fields,
                                     std::optional<std::string> prj = std::nullopt)
{
    tools::TextTable table;
    table.fields = {{fields.mesh, 10}, {fields.code, fields.codeWidth}};
    if (fields.date != nullptr)
        table.fields.push_back({fields.date, 8});
    for (const SubdividedCell& cell : cells) {
        table.records.push_back({cell.mesh, cell.code});
        if (fields.date != nullptr)
            table.records.back().push_back("20200401");
    }
    const tools::ShapefileBytes bytes = tools::WriteCellShapefile(table, 0);
    const auto write = [&](const char* extension, const std::string& content) {
        std::ofstream(folder / (stem + extension), std::ios::binary) << content;
    };
    write(".shp", bytes.shp);
    write(".shx", bytes.shx);
    write(".dbf", bytes.dbf);
    if (prj)
        write(".prj", *prj);
}

// The same as a download packs it: in a folder of the zip's own name (stem).
inline std::string SubdividedZip(const std::string& stem, const std::vector<SubdividedCell>& cells,
                                 const SubdividedFields& fields)
{
    tools::TextTable table;
    table.fields = {{fields.mesh, 10}, {fields.code, fields.codeWidth}};
    for (const SubdividedCell& cell : cells)
        table.records.push_back({cell.mesh, cell.code});
    const tools::ShapefileBytes bytes = tools::WriteCellShapefile(table, 0);
    return tools::WriteZip({{stem + "/" + stem + ".shp", bytes.shp},
                            {stem + "/" + stem + ".shx", bytes.shx},
                            {stem + "/" + stem + ".dbf", bytes.dbf}},
                           tools::Packing::Quick);
}

// Cells of a few third-level meshes of first-level mesh `first`, their
// classes in a pattern that tells rows, columns and meshes apart.
inline std::vector<SubdividedCell> PatternedCells(const std::string& first, const std::vector<std::string>& codes,
                                                  const std::vector<std::string>& thirdLevel)
{
    std::vector<SubdividedCell> cells;
    std::size_t seed = 0;
    for (const std::string& third : thirdLevel) {
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 10; ++column)
                cells.push_back({first + third + std::to_string(row) + std::to_string(column),
                                 codes[(seed + 3 * static_cast<std::size_t>(row) + 7 * static_cast<std::size_t>(column)) %
                                       codes.size()]});
        ++seed;
    }
    return cells;
}

}  // namespace kasumida::testing
