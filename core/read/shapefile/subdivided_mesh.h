#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/land_use_classes.h"
#include "core/read/byte_source.h"
#include "core/model/datum.h"
#include "core/read/zip/zip_archive.h"

namespace kasumida {

// The subdivided-mesh downloads (L03-b): one zip per first-level mesh holding
// an ESRI Shapefile with one square polygon per 100 m cell. Only the
// attribute table is needed to draw: each record names its cell by a
// 10-digit mesh code and carries the cell's class code.

// The parts of one shapefile, as bytes.
struct ShapefileParts {
    std::string name;           // the shapefile's name without folder and extension ("L03-b-21_5339")
    std::string containerName;  // the zip's or folder's name without extension ("L03-b-21_5339-jgd2011_GML"), may be empty
    std::vector<char> dbf;      // the attribute table
    std::vector<char> header;   // the first 100 bytes of the .shp (or of its .shx, which repeats them); empty when neither is at hand
    std::optional<std::string> prj;
    std::optional<std::string> cpg;
};

// One first-level mesh of a subdivided-mesh download, as a raster.
struct SubdividedMesh {
    int firstLevelMesh = 0;  // 5339
    int year = 0;            // the survey's year (1976 ... 2021); 0 when neither the name nor the table tells
    Survey survey = Survey::Of2009;
    Datum datum = Datum::Tokyo;
    // kMeshCells x kMeshCells class codes, row 0 the northernmost, column 0 the
    // westernmost, 0 where no record gives the cell. One-character codes give
    // 0..16 as the unified text does, four-digit codes code / 100, 0902 鉄道 17.
    std::vector<std::uint8_t> cells;
    std::uint64_t placed = 0;           // records placed
    std::vector<std::string> warnings;  // in Japanese, one line each
};

// Reads the attribute table into the mesh's raster. Throws Error with a
// Japanese description when the table cannot be read or its fields are none
// of the surveys' (naming the fields it has).
SubdividedMesh ReadSubdividedMesh(const ShapefileParts& parts);

// Whether the first bytes are those of a .shp or .shx file (file code 9994).
bool LooksLikeShapefile(std::span<const char> head);

// Whether a zip archive holds a shapefile (a .shp, or a .dbf alone), at any folder depth.
bool HoldsShapefile(std::span<const ZipEntry> entries);

// The parts of the shapefile in a zip archive, found at any folder depth.
// archiveName is the zip's file name (its folder is dropped). Throws
// ZipError when the archive is damaged, Error when it holds no shapefile or
// the shapefile has no .dbf.
ShapefileParts LoadShapefileParts(ByteSource& archive, std::string_view archiveName);

// Opens a file beside the chosen one, by its name; nullptr when there is none.
using OpenBeside = std::function<std::unique_ptr<ByteSource>(const std::string& fileName)>;

// The parts of the shapefile whose .shp (or .dbf) is chosenName, a file name
// without folder; folderName names the folder it lies in (it may carry the
// datum, as when a download is extracted into a folder of its own name).
ShapefileParts LoadShapefileParts(std::string_view chosenName, std::string_view folderName, const OpenBeside& open);

// The same for a file on disk.
ShapefileParts LoadShapefileParts(const std::filesystem::path& chosen);

}  // namespace kasumida
