#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/shapefile_writer.h"
#include "tools/zip_writer.h"

namespace kasumida::testing {

// Third-level mesh (L03-a) downloads written as the portal writes them, from
// the published field lists rather than the reader's: a square polygon per
// third-level mesh at the place its 8-digit code names, and the area of each
// class in square metres, so that GDAL's own rasteriser reading the polygons
// checks what is read from the table.

// One survey's fields: the mesh code, then the class areas, as stored.
struct TertiaryFields {
    std::string mesh;
    std::vector<std::string> areas;
    std::vector<std::string> classes;  // the class each area field holds, UTF-8
    std::vector<int> values;           // its cell value in the survey's 100 m data
};

inline std::vector<std::string> Numbered(int first, int last)
{
    std::vector<std::string> names;
    for (int n = first; n <= last; ++n)
        names.push_back("L03a_0" + std::to_string(n / 10) + std::to_string(n % 10));
    return names;
}

inline const TertiaryFields k1976Tertiary{
    "L03a_001", Numbered(2, 16),
    {"田", "畑", "果樹園", "その他の樹木畑", "森林", "荒地", "建物用地A", "建物用地B", "幹線交通用地", "その他の用地",
     "湖沼", "河川地A", "河川地B", "海浜", "海水域"},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
inline const TertiaryFields k1987Tertiary{
    "L03a_001", Numbered(2, 13),
    {"田", "畑", "果樹園", "その他の樹木畑", "森林", "荒地", "建物用地", "幹線交通用地", "その他の用地", "内水地", "海浜",
     "海水域"},
    {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15}};
inline const TertiaryFields k1991Tertiary{
    "L03a_001", Numbered(2, 12),
    {"田", "その他の農用地", "森林", "荒地", "建物用地", "幹線交通用地", "その他の用地", "河川地及び湖沼", "海浜", "海水域",
     "ゴルフ場"},
    {1, 2, 5, 6, 7, 9, 10, 11, 14, 15, 16}};
inline const TertiaryFields k2006Tertiary{
    "L03a_001", Numbered(2, 13),
    {"田", "その他の農用地", "森林", "荒地", "建物用地", "幹線交通用地", "その他の用地", "河川地及び湖沼", "海浜", "海水域",
     "ゴルフ場", "解析範囲外"},
    {1, 2, 5, 6, 7, 9, 10, 11, 14, 15, 16, 0}};
// 2009 to 2016: Shift_JIS names (メッシュ, 田, 他農用地, 森林, 荒地, 建物用地, 道路,
// 鉄道, 他用地, 河川湖沼, 海浜, 海水域, ゴルフ場).
inline const TertiaryFields k2009Tertiary{
    "\x83\x81\x83\x62\x83\x56\x83\x85",
    {"\x93\x63", "\x91\xbc\x94\x5f\x97\x70\x92\x6e", "\x90\x58\x97\xd1", "\x8d\x72\x92\x6e",
     "\x8c\x9a\x95\xa8\x97\x70\x92\x6e", "\x93\xb9\x98\x48", "\x93\x53\x93\xb9", "\x91\xbc\x97\x70\x92\x6e",
     "\x89\xcd\x90\xec\x8c\xce\x8f\xc0", "\x8a\x43\x95\x6c", "\x8a\x43\x90\x85\x88\xe6",
     "\x83\x53\x83\x8b\x83\x74\x8f\xea"},
    {"田", "その他の農用地", "森林", "荒地", "建物用地", "道路", "鉄道", "その他の用地", "河川地及び湖沼", "海浜", "海水域",
     "ゴルフ場"},
    {1, 2, 5, 6, 7, 9, 17, 10, 11, 14, 15, 16}};
inline const TertiaryFields k2021Tertiary{"L03a_001", Numbered(2, 13), k2009Tertiary.classes, k2009Tertiary.values};

inline constexpr const char* kJgd2000Prj =
    "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
inline constexpr const char* kJgd2011TertiaryPrj =
    "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// One third-level mesh's record: its 8-digit code and the area of each field.
struct TertiaryCell {
    std::string mesh;
    std::vector<std::string> areas;
};

// The 8-digit code of the third-level mesh `south` cells from the southern
// edge and `west` from the western edge of first-level mesh `mesh`.
inline std::string TertiaryCode(int mesh, int south, int west)
{
    return std::to_string(mesh) + std::to_string(south / 10) + std::to_string(west / 10) + std::to_string(south % 10) +
           std::to_string(west % 10);
}

// The table, its areas as numeric fields (N 20.6, as the portal's
// shapefiles hold decimals) or as text.
inline tools::TextTable TertiaryTable(const TertiaryFields& fields, const std::vector<TertiaryCell>& cells,
                                      bool numeric = true)
{
    tools::TextTable table;
    table.fields.push_back({fields.mesh, 8});
    for (const std::string& area : fields.areas)
        table.fields.push_back(numeric ? tools::TextTable::Field{area, 20, 'N', 6} : tools::TextTable::Field{area, 12});
    for (const TertiaryCell& cell : cells) {
        table.records.push_back({cell.mesh});
        table.records.back().insert(table.records.back().end(), cell.areas.begin(), cell.areas.end());
        table.records.back().resize(table.fields.size(), "0");
    }
    return table;
}

// Writes folder/stem.shp, .shx, .dbf, and .prj when prj is given.
inline void WriteTertiaryShapefile(const std::filesystem::path& folder, const std::string& stem,
                                   const tools::TextTable& table, std::optional<std::string> prj = std::nullopt)
{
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

// The same as a download packs it: the shapefile `stem` in a folder of the
// zip's own name (zipStem).
inline std::string TertiaryZip(const std::string& zipStem, const std::string& stem, const tools::TextTable& table,
                               std::optional<std::string> prj = std::nullopt)
{
    const tools::ShapefileBytes bytes = tools::WriteCellShapefile(table, 0);
    const std::string base = zipStem + "/" + stem;
    std::vector<tools::ZipMember> members = {
        {base + ".shp", bytes.shp}, {base + ".shx", bytes.shx}, {base + ".dbf", bytes.dbf}};
    if (prj)
        members.push_back({base + ".prj", *prj});
    return tools::WriteZip(members, tools::Packing::Quick);
}

}  // namespace kasumida::testing
