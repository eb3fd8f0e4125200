/*
 * Shared steps for the readers of mesh downloads: telling whether a chosen file can be a
 * download's shapefile, turning the facts a reader gathered from one whole table into a
 * LandUseDescription, checking that a mesh asked for is still held, and wording the Japanese
 * errors and notes. The Note functions append to a warnings vector the caller passes in.
 * DescribeDownload copies facts.warnings into the description, so notes must be in facts.warnings
 * before it is called.
 */
#include "core/read/shapefile/mesh_download.h"

#include "core/error.h"
#include "core/read/shapefile/dbf_table.h"
#include "core/read/shapefile/shapefile_names.h"

namespace kasumida {

bool MayBeDownloadShapefile(SourceFile& file)
{
    if (!IsShapefileChoice(file))
        return false;
    // A .dbf that stands for its shapefile is taken without looking at its bytes; a .shp must also
    // begin with the shapefile file code.
    return !HasExtension(file.Name(), ".shp") || LooksLikeShapefile(file.Head());
}

LandUseDescription DescribeDownload(const DownloadMeshFacts& facts, const ShapefileParts& parts)
{
    LandUseDescription description;
    description.year = facts.year;
    description.dataCode = facts.dataCode;
    description.datum = facts.datum;
    // The mesh is listed only when a cell was placed, so a download that placed none fails
    // CheckDownloadHolds for every mesh.
    if (facts.placed > 0)
        description.meshes[facts.firstLevelMesh] = facts.placed;
    description.mapStem = facts.dataCode;
    description.files = parts.files;
    description.warnings = facts.warnings;
    description.metadata.emplace_back("DATA_CODE", facts.dataCode);
    // A year of 0 means none was found, so the YEAR entry is left out rather than written as "0".
    if (facts.year != 0)
        description.metadata.emplace_back("YEAR", std::to_string(facts.year));
    return description;
}

void CheckDownloadHolds(int mesh, const LandUseDescription& description)
{
    if (!description.meshes.contains(mesh))
        throw Error("ファイルに 1 次メッシュ " + std::to_string(mesh) +
                    " のデータがなくなっています。\rファイルを指定しなおしてください。");
}

std::string DownloadInOtherForm(SourceFile& file, std::string_view namePrefix, std::string_view edition)
{
    if (!NamesEdition(file.Name(), namePrefix))
        return {};
    const char* form = HasExtension(file.Name(), ".gml")                                            ? "GML"
                       : HasExtension(file.Name(), ".geojson") || HasExtension(file.Name(), ".json") ? "GeoJSON"
                                                                                                      : nullptr;
    if (form == nullptr)
        return {};
    return "ZIPファイルの中の" + std::string(edition) + "は、" + std::string(form) + " ファイル「" + file.Name() +
           "」だけです。\rこのプログラムはシェープファイル（.shp と .dbf）を読みます。"
           "シェープファイルの入ったファイルをダウンロードしてください。";
}

std::string RecordCount(std::uint64_t n) { return std::to_string(n) + " 件"; }

void NoteTableCutShort(const DbfTable& table, std::vector<std::string>& warnings)
{
    if (table.Records() < table.Announced())
        warnings.push_back("属性テーブル（.dbf）が途中で切れています。レコード " + RecordCount(table.Announced()) +
                           "のうち " + RecordCount(table.Records()) + "を読みました。");
}

void NoteRecordsOffTheMesh(int mesh, std::uint64_t placed, std::uint64_t badMeshCodes, std::string_view cellNumber,
                           const std::map<int, std::uint64_t>& otherMeshes, std::vector<std::string>& warnings)
{
    if (placed == 0)
        warnings.push_back("属性テーブル（.dbf）に、1 次メッシュ " + std::to_string(mesh) + " の区画がありません。");
    if (badMeshCodes > 0)
        warnings.push_back("メッシュコードが " + std::string(cellNumber) + "の番号でないレコード " +
                           RecordCount(badMeshCodes) + "を飛ばしました。");
    if (!otherMeshes.empty()) {
        std::uint64_t total = 0;
        for (const auto& [other, count] : otherMeshes)
            total += count;
        // The example is the smallest other mesh code, since std::map keeps its keys in order:
        // {5338: 3, 5340: 2} gives 5 records, example 5338.
        warnings.push_back("1 次メッシュ " + std::to_string(mesh) + " のものでないメッシュコードのレコード " +
                           RecordCount(total) + "を飛ばしました（例: " + std::to_string(otherMeshes.begin()->first) +
                           "）。");
    }
}

}  // namespace kasumida
