#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kasumida::tools {

// An attribute table, its values written as given: names and values are
// bytes in whatever encoding the table is meant to have. A numeric field's
// value is put at the right of the field, as dBASE writers do, whatever it is.
struct TextTable {
    struct Field {
        std::string name;
        int width;
        char type = 'C';  // 'C' text, 'N' numeric
        int decimals = 0;
    };
    std::vector<Field> fields;
    std::vector<std::vector<std::string>> records;  // one value per field
};

struct ShapefileBytes {
    std::string shp;
    std::string shx;
    std::string dbf;
};

// A polygon shapefile written with shapelib: one square per record, the cell
// its mesh code (the value of field meshField) names, a 100 m cell for a
// 10-digit code and a third-level mesh (about 1 km) for an 8-digit one, corners
// running clockwise from the south-west as the portal's files have them; a
// record whose code names no cell gets a null shape.
ShapefileBytes WriteCellShapefile(const TextTable& table, std::size_t meshField);

}  // namespace kasumida::tools
