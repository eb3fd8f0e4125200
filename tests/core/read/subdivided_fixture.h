#pragma once

#include <shapefil.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

inline constexpr const char* kJgd2011Prj =
    "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// The south-west corner of a cell, in degrees.
inline std::pair<double, double> CellCorner(const std::string& mesh)
{
    const auto digit = [&](std::size_t at) { return mesh[at] - '0'; };
    const int first = std::stoi(mesh.substr(0, 4));
    const int south = digit(4) * 100 + digit(6) * 10 + digit(8);
    const int west = digit(5) * 100 + digit(7) * 10 + digit(9);
    return {first % 100 + 100.0 + west / 800.0, first / 100 / 1.5 + south / 1200.0};
}

// Writes folder/stem.shp, .shx, .dbf, and .prj when prj is given.
inline void WriteSubdividedShapefile(const std::filesystem::path& folder, const std::string& stem,
                                     const std::vector<SubdividedCell>& cells, const SubdividedFields& fields,
                                     std::optional<std::string> prj = std::nullopt)
{
    const std::string base = (folder / stem).string();
    SHPHandle shp = SHPCreate(base.c_str(), SHPT_POLYGON);
    DBFHandle dbf = DBFCreate(base.c_str());
    if (shp == nullptr || dbf == nullptr)
        throw std::runtime_error("cannot create " + base);
    DBFAddField(dbf, fields.mesh, FTString, 10, 0);
    DBFAddField(dbf, fields.code, FTString, fields.codeWidth, 0);
    if (fields.date != nullptr)
        DBFAddField(dbf, fields.date, FTString, 8, 0);
    for (const SubdividedCell& cell : cells) {
        const auto [west, south] = CellCorner(cell.mesh);
        const double east = west + 1.0 / 800.0;
        const double north = south + 1.0 / 1200.0;
        // Clockwise, as shapefile outer rings are.
        double x[5] = {west, west, east, east, west};
        double y[5] = {south, north, north, south, south};
        SHPObject* polygon = SHPCreateSimpleObject(SHPT_POLYGON, 5, x, y, nullptr);
        const int record = SHPWriteObject(shp, -1, polygon);
        SHPDestroyObject(polygon);
        DBFWriteStringAttribute(dbf, record, 0, cell.mesh.c_str());
        DBFWriteStringAttribute(dbf, record, 1, cell.code.c_str());
        if (fields.date != nullptr)
            DBFWriteStringAttribute(dbf, record, 2, "20200401");
    }
    SHPClose(shp);
    DBFClose(dbf);
    if (prj)
        std::ofstream(base + ".prj", std::ios::binary) << *prj;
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
