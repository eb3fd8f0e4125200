#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kasumida::tools {

// An attribute table of text fields, written as given: names and values are
// bytes in whatever encoding the table is meant to have.
struct TextTable {
    struct Field {
        std::string name;
        int width;
    };
    std::vector<Field> fields;
    std::vector<std::vector<std::string>> records;  // one value per field
};

struct ShapefileBytes {
    std::string shp;
    std::string shx;
    std::string dbf;
};

// A polygon shapefile written with shapelib: one square per record, the 100 m
// cell its 10-digit mesh code (the value of field meshField) names, corners
// running clockwise from the south-west as the portal's files have them; a
// record whose code names no cell gets a null shape.
ShapefileBytes WriteCellShapefile(const TextTable& table, std::size_t meshField);

}  // namespace kasumida::tools
