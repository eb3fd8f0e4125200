#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/read/land_use_reader.h"
#include "core/read/shapefile/shapefile_parts.h"

namespace kasumida {

class DbfTable;

// What the readers of the portal's mesh downloads share. A download holds
// one first-level mesh, a shapefile of one square polygon per cell, and its
// reader reads the table whole when the file is opened.

// Whether the file may be a download's shapefile: a .shp that begins as a
// shapefile does, or a .dbf that stands for its shapefile.
bool MayBeDownloadShapefile(SourceFile& file);

// The description of a download read whole; its format, edition, survey,
// grid and area fields are filled in by its reader.
struct DownloadMeshFacts {
    int firstLevelMesh = 0;
    int year = 0;  // 0 when neither the name nor the table tells
    std::string dataCode;
    Datum datum = Datum::Tokyo;
    std::uint64_t placed = 0;
    std::vector<std::string> warnings;
};
LandUseDescription DescribeDownload(const DownloadMeshFacts& facts, const ShapefileParts& parts);

// Throws Error unless the download described holds cells of `mesh`.
void CheckDownloadHolds(int mesh, const LandUseDescription& description);

// "ZIPファイルの中の…は、GML ファイル…だけです": for a file of the edition
// (its name holds namePrefix) in GML or GeoJSON, which is not read here;
// empty for any other file.
std::string DownloadInOtherForm(SourceFile& file, std::string_view namePrefix, std::string_view edition);

// "12 件": a count of records in a note.
std::string RecordCount(std::uint64_t n);

// Notes a table cut short of the records its header announces.
void NoteTableCutShort(const DbfTable& table, std::vector<std::string>& warnings);

// Notes the records that gave no cell of the mesh: none placed at all, those
// whose mesh code is no cell's number (`cellNumber`: "10 桁の区画"), and
// those of other first-level meshes.
void NoteRecordsOffTheMesh(int mesh, std::uint64_t placed, std::uint64_t badMeshCodes, std::string_view cellNumber,
                           const std::map<int, std::uint64_t>& otherMeshes, std::vector<std::string>& warnings);

}  // namespace kasumida
