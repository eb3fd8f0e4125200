#pragma once

#include <gdal_priv.h>

namespace kasumida::gdal {

// Opens land-use data as a raster dataset; nullptr, with GDAL's error set
// where the file is ours but cannot be read.
GDALDataset* OpenDataset(GDALOpenInfo* info);

}  // namespace kasumida::gdal
