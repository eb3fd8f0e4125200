/*
 * Registers the KASUMIDA driver with GDAL and supplies the cheap checks GDAL runs before opening.
 * Identify claims a /vsizip/ folder whose path ends in .zip, any header that looks like a zip
 * archive, or a header the core recognises as a format; OpenDataset then does the full read.
 * ArchiveOfFolder and FilesBeside are shared with the dataset, which reads the archive and the
 * files beside the chosen one through GDAL's virtual files. Registration sets the name, metadata
 * and open options before the driver reaches the manager.
 */
#include "gdal/kasumida_drivercore.h"

#include <cpl_string.h>

#include <span>
#include <string_view>

#include "core/read/land_use_reader.h"
#include "core/read/zip/zip_archive.h"
#include "gdal/kasumida_dataset.h"
#include "gdal/vsi_byte_source.h"

extern "C" void GDALRegister_KASUMIDA();

namespace kasumida::gdal {

std::optional<std::string> ArchiveOfFolder(GDALOpenInfo* info)
{
    const std::string name = info->pszFilename;
    constexpr std::string_view prefix = "/vsizip/";
    if (!info->bIsDirectory || !name.starts_with(prefix) || !EQUAL(CPLGetExtension(name.c_str()), "zip"))
        return std::nullopt;
    return name.substr(prefix.size());
}

OpenBeside FilesBeside(const std::string& chosen)
{
    // The folder is captured by value, so the function outlives the chosen string. A file that
    // cannot be opened gives nullptr rather than an error, and the caller decides whether it
    // matters.
    return [folder = std::string(CPLGetDirname(chosen.c_str()))](const std::string& name) -> std::unique_ptr<ByteSource> {
        const std::string path = CPLFormFilename(folder.c_str(), name.c_str(), nullptr);
        VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
        if (file == nullptr)
            return nullptr;
        return std::make_unique<VsiByteSource>(file, path);
    };
}

int Identify(GDALOpenInfo* info)
{
    if (ArchiveOfFolder(info))
        return TRUE;
    // Without an open file or header bytes there is nothing to inspect.
    if (info->fpL == nullptr || info->nHeaderBytes <= 0)
        return FALSE;
    const std::span head(reinterpret_cast<const char*>(info->pabyHeader), static_cast<std::size_t>(info->nHeaderBytes));
    // A zip is claimed before its contents are known; Open decides later whether it holds land-use
    // data and returns nullptr without an error when it does not.
    if (LooksLikeZip(head))
        return TRUE;
    try {
        // The header bytes stand for the file: no format looks further to tell it.
        const std::unique_ptr<SourceFile> file =
            OwnFile(std::shared_ptr<ByteSource>(MemorySource(head)), CPLGetFilename(info->pszFilename),
                    CPLGetFilename(CPLGetDirname(info->pszFilename)), FilesBeside(info->pszFilename));
        // Only the bytes GDAL already read are examined, so a format that needs more than the
        // header to be recognised is not claimed here.
        return RecogniseFormat(*file) != nullptr ? TRUE : FALSE;
    } catch (const std::exception&) {
        // Not ours to describe: a file that cannot be recognised is left to
        // the other drivers.
    }
    return FALSE;
}

void SetDriverMetadata(GDALDriver& driver)
{
    driver.SetDescription(kDriverName);
    driver.SetMetadataItem(GDAL_DCAP_RASTER, "YES");
    driver.SetMetadataItem(GDAL_DMD_LONGNAME, "Japanese land-use mesh data, .lus, unified text, subdivided and third-level mesh");
    driver.SetMetadataItem(GDAL_DMD_EXTENSIONS, "lus dat zip shp");
    driver.SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
    driver.SetMetadataItem(GDAL_DMD_OPENOPTIONLIST,
                           "<OpenOptionList>"
                           "  <Option name='DATUM' type='string-select' description='Geodetic datum of the mesh "
                           "codes; by default what the file says (JGD2000 for unified files named *-jgd.dat, "
                           "Tokyo for .lus files). Tokyo is bound to WGS 84 by the Helmert shift of EPSG:15483 "
                           "(Tokyo to JGD2000)'>"
                           "    <Value>TOKYO</Value>"
                           "    <Value>JGD2000</Value>"
                           "    <Value>JGD2011</Value>"
                           "  </Option>"
                           "  <Option name='CLASSES' type='string-select' default='SURVEY' description='SURVEY: "
                           "the classes of the data&apos;s own survey; COMMON: the classes of the 2006 survey, "
                           "onto which every survey&apos;s classes are mapped, so that layers of any two surveys "
                           "compare value by value'>"
                           "    <Value>SURVEY</Value>"
                           "    <Value>COMMON</Value>"
                           "  </Option>"
                           "  <Option name='BANDS' type='string-select' default='CLASS' description='CLASS: one band "
                           "of the class of each cell (for the third-level mesh, the class of the largest area); "
                           "AREAS: for the third-level mesh, one band per class holding its area in each cell in "
                           "square metres, in the order of the file&apos;s fields'>"
                           "    <Value>CLASS</Value>"
                           "    <Value>AREAS</Value>"
                           "  </Option>"
                           "</OpenOptionList>");
}

}  // namespace kasumida::gdal

void GDALRegister_KASUMIDA()
{
    if (!GDAL_CHECK_VERSION("KASUMIDA driver"))
        return;
    // A second registration leaves the first driver in place.
    if (GDALGetDriverByName(kasumida::gdal::kDriverName) != nullptr)
        return;
    auto driver = std::make_unique<GDALDriver>();
    kasumida::gdal::SetDriverMetadata(*driver);
    driver->pfnIdentify = kasumida::gdal::Identify;
    driver->pfnOpen = kasumida::gdal::OpenDataset;
    // The manager takes ownership of the released driver.
    GetGDALDriverManager()->RegisterDriver(driver.release());
}
