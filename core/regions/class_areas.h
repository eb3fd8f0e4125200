#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/model/land_use_classes.h"
#include "core/read/land_use_reader.h"
#include "core/regions/region_sources.h"

namespace kasumida {

// How much of each class of the common list (the one the comparison uses)
// a region's surveys hold, mesh by mesh, in hectares on the GRS80 ellipsoid.

// One survey's first-level mesh.
struct MeshAreas {
    std::string dataCode;  // "L03-b-21", "L03-18M", "L03-a-16", "LUS"
    int year = 0;          // 0 when the source does not tell
    Survey survey = Survey::Lus;
    int mesh = 0;
    std::string source;  // the file it was read from, as shown
    // By common code, golf courses a class of their own where the survey has them.
    std::array<double, kClassCodes> hectares{};
};

// The hectares of each common class in a mesh as read: where the cells carry
// the area of each class (the third-level mesh), those areas summed, square
// metres as stored; otherwise each cell's own area, by its row.
std::array<double, kClassCodes> CommonClassHectares(const MeshRead& read, const LandUseDescription& description,
                                                    int mesh);

// The table: a column per common class but 解析範囲外, ゴルフ場 among them only
// when every survey in it has golf courses as a class (else they are in
// その他の用地); a row per survey and mesh, surveys by year, then each
// survey's total over its meshes.
struct AreasTable {
    struct Row {
        std::string dataCode;
        int year = 0;
        int mesh = 0;  // 0 in a survey's total
        std::vector<double> hectares;  // per column
        double total = 0;
    };
    std::vector<int> classes;  // the common codes of the columns, in order
    std::vector<Row> rows;
    std::vector<int> meshes;  // every mesh in it, in code order
};
AreasTable MakeAreasTable(std::vector<MeshAreas> meshes);

// The table as CSV (CsvRows): データ, 調査年, 1次メッシュ, the classes, 合計;
// a survey's total row has 計 for its mesh.
std::string AreasTableCsv(const AreasTable& table);

// A stacked bar per survey of its total, each class in its legend colour,
// labelled with the survey's data code and year and with the hectares, as
// SVG 1.1 that browsers and office programs show alike.
std::string AreasChartSvg(const AreasTable& table);

// The picture's name beside a table's: TABLE.csv gives TABLE.svg.
std::filesystem::path ChartPathFor(const std::filesystem::path& table);

// The class areas of a region's files, with the meshes two files hold of one
// survey refused.
struct ClassAreas {
    JobOutcome outcome = JobOutcome::Completed;
    std::vector<MeshAreas> meshes;
    std::vector<SourceProblem> problems;  // files not read, meshes refused
    std::vector<std::string> warnings;    // what the readers passed over, each naming its file
};
ClassAreas CollectClassAreas(const RegionFiles& files, const MeshFilter& filter, const RegionProgress& progress);

// Writes the table and its picture, each replacing its old self in one
// step; Stopped when progress answers Stop before one of them. Throws Error.
JobOutcome WriteAreasFiles(const AreasTable& table, const std::filesystem::path& csv,
                           const std::filesystem::path& svg, const RegionProgress& progress);

}  // namespace kasumida
