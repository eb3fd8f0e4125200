#pragma once

#include <gdal_priv.h>

#include <memory>
#include <optional>
#include <string>

#include "core/read/source_file.h"

namespace kasumida::gdal {

inline constexpr const char* kDriverName = "KASUMIDA";

// A zip archive GDAL shows as a folder (/vsizip/L03-b-21_5339-jgd2011_GML.zip):
// the archive itself, to be read as a file.
std::optional<std::string> ArchiveOfFolder(GDALOpenInfo* info);

// Opens the files beside a chosen one, in its folder, through GDAL's virtual files.
OpenBeside FilesBeside(const std::string& chosen);

// Whether the file is land-use data of a format read here, or a zip
// archive that may hold some: cheap, from the header bytes GDAL has read
// and, for a shapefile, the table beside it.
int Identify(GDALOpenInfo* info);

// Declares the driver's name, what it reads and its open options.
void SetDriverMetadata(GDALDriver& driver);

}  // namespace kasumida::gdal
