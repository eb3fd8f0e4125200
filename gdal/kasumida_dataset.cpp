// A read-only GDAL raster driver for land-use mesh data: the .lus files the
// window converts and the national unified text format. One band of class
// codes on the global mesh grid, one block per first-level mesh; the core's
// readers decide every cell, the driver only places the meshes on the earth.

#include <cpl_string.h>
#include <gdal_pam.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/model/land_use_classes.h"
#include "core/model/datum.h"
#include "core/read/land_use_index.h"
#include "core/read/land_use_source.h"
#include "gdal/mesh_grid.h"
#include "gdal/vsi_byte_source.h"

extern "C" void GDALRegister_KASUMIDA();

namespace kasumida::gdal {
namespace {

constexpr const char* kDriverName = "KASUMIDA";

// The core's messages separate lines with a carriage return, which would
// overwrite the line on a terminal; GDAL's messages are one line.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

// The Tokyo datum (EPSG:4301) bound to WGS 84 by the geocentric shift of
// EPSG:15483, Tokyo to JGD2000 (1). Without the binding, PROJ prefers the
// official grid for Tokyo to JGD2011, which Debian does not ship, and QGIS
// then moves nothing: the data lands about 430 m off. Bound, QGIS and GDAL
// apply the shift into every target; a user with the grid can assign the
// plain EPSG:4301.
OGRSpatialReference CrsOf(Datum datum)
{
    OGRSpatialReference srs;
    switch (datum) {
    case Datum::Jgd2000:
        srs.importFromEPSG(4612);
        break;
    case Datum::Jgd2011:
        srs.importFromEPSG(6668);
        break;
    case Datum::Tokyo:
        srs.importFromEPSG(4301);
        srs.SetTOWGS84(kTokyoToWgs84[0], kTokyoToWgs84[1], kTokyoToWgs84[2]);
        break;
    }
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// The DATUM open option when given; otherwise what the file's name says.
std::optional<Datum> ChooseDatum(GDALOpenInfo* info, Datum named)
{
    if (const char* option = CSLFetchNameValue(info->papszOpenOptions, "DATUM")) {
        if (EQUAL(option, "TOKYO"))
            return Datum::Tokyo;
        if (EQUAL(option, "JGD2000"))
            return Datum::Jgd2000;
        if (EQUAL(option, "JGD2011"))
            return Datum::Jgd2011;
        CPLError(CE_Failure, CPLE_IllegalArg, "DATUM=%s: the datum is one of TOKYO, JGD2000 and JGD2011.", option);
        return std::nullopt;
    }
    return named;
}

// Whether the CLASSES open option asks for the common classes; nothing when
// it names neither kind.
std::optional<bool> ChooseCommonClasses(GDALOpenInfo* info)
{
    const char* option = CSLFetchNameValue(info->papszOpenOptions, "CLASSES");
    if (option == nullptr || EQUAL(option, "SURVEY"))
        return false;
    if (EQUAL(option, "COMMON"))
        return true;
    CPLError(CE_Failure, CPLE_IllegalArg, "CLASSES=%s: the classes are SURVEY or COMMON.", option);
    return std::nullopt;
}

// A zip archive GDAL shows as a folder (/vsizip/L03-b-21_5339-jgd2011_GML.zip):
// the archive itself, read as a file.
std::optional<std::string> ArchiveOfFolder(GDALOpenInfo* info)
{
    const std::string name = info->pszFilename;
    constexpr std::string_view prefix = "/vsizip/";
    if (!info->bIsDirectory || !name.starts_with(prefix) || !EQUAL(CPLGetExtension(name.c_str()), "zip"))
        return std::nullopt;
    return name.substr(prefix.size());
}

// Opens the files beside a chosen one, in its folder, through GDAL's virtual files.
OpenBeside FilesBeside(const std::string& chosen)
{
    return [folder = std::string(CPLGetDirname(chosen.c_str()))](const std::string& name) -> std::unique_ptr<ByteSource> {
        const std::string path = CPLFormFilename(folder.c_str(), name.c_str(), nullptr);
        VSILFILE* file = VSIFOpenL(path.c_str(), "rb");
        if (file == nullptr)
            return nullptr;
        return std::make_unique<VsiByteSource>(file, path);
    };
}

bool HasSubdividedTableBeside(const std::string& shp)
{
    for (const char* extension : {"dbf", "DBF"}) {
        const auto table = FilesBeside(shp)(CPLResetExtension(CPLGetFilename(shp.c_str()), extension));
        if (table)
            return LooksLikeSubdividedMeshTable(ReadFirstBytes(*table, 4096));
    }
    return false;
}

std::optional<SourceKind> Recognise(GDALOpenInfo* info)
{
    if (ArchiveOfFolder(info))
        return SourceKind::Zip;
    if (info->fpL == nullptr || info->nHeaderBytes <= 0)
        return std::nullopt;
    const std::span head(reinterpret_cast<const char*>(info->pabyHeader), static_cast<std::size_t>(info->nHeaderBytes));
    try {
        const std::optional<SourceKind> kind = RecogniseSource(head, CPLGetFilename(info->pszFilename));
        // Any shapefile is claimed only with a table of the subdivided mesh beside it.
        if (kind == SourceKind::SubdividedMesh && EQUAL(CPLGetExtension(info->pszFilename), "shp") &&
            !HasSubdividedTableBeside(info->pszFilename))
            return std::nullopt;
        return kind;
    } catch (const std::exception&) {
        // Not ours to describe: a file that cannot be recognised is left to
        // the other drivers.
    }
    return std::nullopt;
}

// The classes of a unified file whose data code no published list
// describes: any known survey's names could be wrong for it. It keeps the
// later surveys' colours, so that the map still reads, but every code is
// named as unexpected, and opening it warns.
const Classification& UnknownSurveyClasses()
{
    static const Classification unknown = [] {
        Classification result = ClassificationOf(Survey::Of1991);
        result.classes = {};
        for (int code = 1; code < kClassCodes; ++code)
            result.names[static_cast<std::size_t>(code)] = UnexpectedCodeName(code);
        result.names[0] = "";
        return result;
    }();
    return unknown;
}

// The classes a file's codes name: those of the survey its data code names.
const Classification& ClassesOf(const LandUseIndex& index)
{
    if (index.format == DataFormat::Lus)
        return ClassificationOf(Survey::Lus);
    if (const std::optional<Survey> survey = SurveyOfDataCode(index.header ? index.header->dataCode : ""))
        return ClassificationOf(*survey);
    return UnknownSurveyClasses();
}

const char* ClassificationName(const Classification& classes)
{
    if (&classes == &UnknownSurveyClasses())
        return "UNKNOWN";
    switch (classes.survey) {
    case Survey::Lus:
        return "LUS";
    case Survey::Of1976:
        return "1976";
    case Survey::Of1987:
        return "1987";
    case Survey::Of1991:
        return "1991_1997_2006";
    case Survey::Of2009:
        break;
    }
    return "2009_2014_2016_2021";
}

class KasumidaRasterBand;

class KasumidaDataset final : public GDALPamDataset {
public:
    static int Identify(GDALOpenInfo* info);
    static GDALDataset* Open(GDALOpenInfo* info);

    CPLErr GetGeoTransform(double* transform) override;
    const OGRSpatialReference* GetSpatialRef() const override { return &srs_; }

private:
    friend class KasumidaRasterBand;

    KasumidaDataset(std::unique_ptr<ByteSource> source, LandUseIndex index, Datum datum, const LandUseFile& file,
                    bool common);
    void DescribeContents(const std::string& name);
    void ToCommonClasses(std::span<std::uint8_t> cells) const
    {
        if (common_)
            for (std::uint8_t& cell : cells)
                cell = (*common_)[cell];
    }

    std::unique_ptr<ByteSource> source_;
    LandUseIndex index_;
    LandUseFile file_;
    MeshGrid grid_;
    const Classification* survey_;   // the classes the file's codes name
    const Classification* classes_;  // the classes the band's values name
    // The common code of each cell value, with CLASSES=COMMON.
    std::optional<std::array<std::uint8_t, 256>> common_;
    OGRSpatialReference srs_;
};

class KasumidaRasterBand final : public GDALPamRasterBand {
public:
    explicit KasumidaRasterBand(KasumidaDataset* dataset);

    CPLErr IReadBlock(int blockX, int blockY, void* image) override;
    int IGetDataCoverageStatus(int xOff, int yOff, int xSize, int ySize, int maskFlagStop,
                               double* dataPercent) override;
    double GetNoDataValue(int* success) override;
    GDALColorInterp GetColorInterpretation() override { return GCI_PaletteIndex; }
    GDALColorTable* GetColorTable() override { return &colors_; }
    char** GetCategoryNames() override { return names_.List(); }

private:
    GDALColorTable colors_;
    CPLStringList names_;
};

KasumidaRasterBand::KasumidaRasterBand(KasumidaDataset* dataset)
{
    poDS = dataset;
    nBand = 1;
    eDataType = GDT_Byte;
    nBlockXSize = kMeshCells;
    nBlockYSize = kMeshCells;

    // The table ends at the survey's highest code: a .lus file, say, cannot
    // hold golf courses (16), so its legend does not offer the code.
    const Classification& classes = *dataset->classes_;
    const int codes = classes.highestCode + 1;
    for (int code = 0; code < codes; ++code) {
        const Rgb color = classes.colors[static_cast<std::size_t>(code)];
        // 0 is the nodata value: transparent, so that a map shows what lies
        // beneath where the survey gives nothing, and has no colour of its
        // own in a legend. Expanded to RGB it is black, as in the window.
        const GDALColorEntry entry{color.r, color.g, color.b, static_cast<short>(code == 0 ? 0 : 255)};
        colors_.SetColorEntry(code, &entry);
        names_.AddString(std::string(classes.names[static_cast<std::size_t>(code)]).c_str());
    }
}

CPLErr KasumidaRasterBand::IReadBlock(int blockX, int blockY, void* image)
{
    auto& dataset = *static_cast<KasumidaDataset*>(poDS);
    const std::span<std::uint8_t, kMeshCells * kMeshCells> cells(static_cast<std::uint8_t*>(image),
                                                                 kMeshCells * kMeshCells);
    const int mesh = dataset.grid_.MeshAt(blockX, blockY);
    if (!dataset.index_.meshes.contains(mesh)) {
        std::fill(cells.begin(), cells.end(), std::uint8_t{0});
        return CE_None;
    }
    if (dataset.file_.subdivided) {
        std::copy(dataset.file_.subdivided->cells.begin(), dataset.file_.subdivided->cells.end(), cells.begin());
        dataset.ToCommonClasses(cells);
        return CE_None;
    }
    try {
        ReadFirstLevelMesh(*dataset.source_, dataset.index_, mesh, cells);
        dataset.ToCommonClasses(cells);
        return CE_None;
    } catch (const std::exception& e) {
        CPLError(CE_Failure, CPLE_FileIO, "%s: first-level mesh %04d cannot be read: %s", dataset.GetDescription(),
                 mesh, OneLine(e.what()).c_str());
        return CE_Failure;
    }
}

// Most of a file's bounding box is sea or another prefecture: the meshes it
// does not hold are empty, so that copies and statistics can pass them over.
int KasumidaRasterBand::IGetDataCoverageStatus(int xOff, int yOff, int xSize, int ySize, int maskFlagStop,
                                               double* dataPercent)
{
    const auto& dataset = *static_cast<KasumidaDataset*>(poDS);
    int status = 0;
    long long covered = 0;
    for (int blockY = yOff / kMeshCells; blockY <= (yOff + ySize - 1) / kMeshCells; ++blockY) {
        const int top = std::max(yOff, blockY * kMeshCells);
        const int bottom = std::min(yOff + ySize, (blockY + 1) * kMeshCells);
        for (int blockX = xOff / kMeshCells; blockX <= (xOff + xSize - 1) / kMeshCells; ++blockX) {
            const int left = std::max(xOff, blockX * kMeshCells);
            const int right = std::min(xOff + xSize, (blockX + 1) * kMeshCells);
            if (dataset.index_.meshes.contains(dataset.grid_.MeshAt(blockX, blockY))) {
                status |= GDAL_DATA_COVERAGE_STATUS_DATA;
                covered += static_cast<long long>(right - left) * (bottom - top);
            } else {
                status |= GDAL_DATA_COVERAGE_STATUS_EMPTY;
            }
            if ((status & maskFlagStop) != 0 && dataPercent == nullptr)
                return status;
        }
    }
    if (dataPercent != nullptr)
        *dataPercent = 100.0 * static_cast<double>(covered) / (static_cast<double>(xSize) * ySize);
    return status;
}

double KasumidaRasterBand::GetNoDataValue(int* success)
{
    if (success != nullptr)
        *success = TRUE;
    return 0.0;  // no class, or outside the survey
}

KasumidaDataset::KasumidaDataset(std::unique_ptr<ByteSource> source, LandUseIndex index, Datum datum,
                                 const LandUseFile& file, bool common)
    : source_(std::move(source)),
      index_(std::move(index)),
      file_(file),
      grid_(index_.meshes),
      survey_(file.subdivided ? &ClassificationOf(file.survey) : &ClassesOf(index_)),
      classes_(survey_)
{
    if (common) {
        // One source alone: golf courses keep their class where the survey has them.
        std::array<std::uint8_t, 256> table{};
        for (int code = 0; code < kClassCodes; ++code)
            table[static_cast<std::size_t>(code)] =
                static_cast<std::uint8_t>(CommonCode(survey_->survey, code, GolfCourses::OwnClass));
        common_ = table;
        classes_ = &CommonClassification();
    }
    nRasterXSize = grid_.Width();
    nRasterYSize = grid_.Height();
    srs_ = CrsOf(datum);
    SetBand(1, new KasumidaRasterBand(this));
}

CPLErr KasumidaDataset::GetGeoTransform(double* transform)
{
    const auto values = grid_.GeoTransform();
    std::copy(values.begin(), values.end(), transform);
    return CE_None;
}

// Metadata from the header and the scan. Set on the base class so that PAM
// does not take it for a change of the user's to be saved beside the file.
void KasumidaDataset::DescribeContents(const std::string& name)
{
    auto set = [this](const char* key, const std::string& value) {
        GDALDataset::SetMetadataItem(key, value.c_str());
    };
    set("FORMAT", file_.format == SourceFormat::Lus           ? "LUS"
                  : file_.format == SourceFormat::UnifiedText ? "UNIFIED_TEXT"
                                                              : "SUBDIVIDED_MESH");
    set("CLASSIFICATION", ClassificationName(*survey_));
    set("CLASSES", common_ ? "COMMON" : "SURVEY");
    if (!file_.entry.empty())
        set("FILE", file_.entryName);
    if (file_.subdivided) {
        set("DATA_CODE", file_.dataCode);
        if (file_.subdivided->year != 0)
            set("YEAR", std::to_string(file_.subdivided->year));
        for (const std::string& warning : file_.subdivided->warnings)
            CPLError(CE_Warning, CPLE_AppDefined, "%s: %s", name.c_str(), OneLine(warning).c_str());
    }
    if (index_.header) {
        const UnifiedTextHeader& header = *index_.header;
        set("DATA_CODE", header.dataCode);
        set("MAKER", header.maker);
        set("YEAR", std::to_string(header.year));
        if (survey_ == &UnknownSurveyClasses())
            CPLError(CE_Warning, CPLE_AppDefined,
                     "%s: data code %s is not one of the surveys whose classes are known (L03-51M, L03-62M, "
                     "L03-03M, L03-09M, L03-18M); its codes are named by number only.",
                     name.c_str(), header.dataCode.c_str());
        // The header counts the lines of the whole file. Fewer lines than
        // that is a download or a copy cut short; more means the header does
        // not describe this file (files joined together). Either way the
        // records present are read, and the user is told. A header without
        // the count (blank or not a number) leaves nothing to compare.
        set("LINES", std::to_string(index_.lines));
        const auto lines = static_cast<long long>(index_.lines);
        if (header.totalLines > 0) {
            set("HEADER_LINES", std::to_string(header.totalLines));
            if (lines < header.totalLines)
                CPLError(CE_Warning, CPLE_AppDefined,
                         "%s: the header announces %lld lines but the file holds only %lld: it may have been cut "
                         "short.",
                         name.c_str(), header.totalLines, lines);
            else if (lines > header.totalLines)
                CPLError(CE_Warning, CPLE_AppDefined,
                         "%s: the header announces %lld lines but the file holds %lld: the header does not "
                         "describe the whole file.",
                         name.c_str(), header.totalLines, lines);
        }
    }
    set("RECORDS", std::to_string(index_.records));
    std::string meshes;
    for (const auto& entry : index_.meshes)
        meshes += (meshes.empty() ? "" : " ") + CPLString().Printf("%04d", entry.first);
    set("FIRST_LEVEL_MESHES", meshes);

    std::uint64_t skipped = 0;
    std::string reasons;
    for (const auto& [reason, count] : index_.skipped) {
        skipped += count;
        reasons += (reasons.empty() ? "" : ", ") + reason + " (" + std::to_string(count) + ")";
    }
    set("SKIPPED_RECORDS", std::to_string(skipped));
    if (skipped > 0) {
        set("SKIPPED_REASONS", reasons);
        CPLError(CE_Warning, CPLE_AppDefined, "%s: %llu records skipped: %s", name.c_str(),
                 static_cast<unsigned long long>(skipped), reasons.c_str());
    }
}

int KasumidaDataset::Identify(GDALOpenInfo* info)
{
    return Recognise(info) ? TRUE : FALSE;
}

// What to say of a source described as something else than land-use data.
std::string Refusal(const SourceDescription& description)
{
    switch (description.verdict) {
    case SourceVerdict::LandUse:
    case SourceVerdict::NotLandUse:
    case SourceVerdict::ZipWithoutLandUse:
        break;
    case SourceVerdict::UnknownSurvey:
        return "data code " + description.dataCode + " is not one of the surveys whose classes are known";
    case SourceVerdict::NoMeshes:
        return "no record of land-use data can be placed on the earth";
    case SourceVerdict::ZipDamaged:
        return "the zip archive is damaged or cut short";
    case SourceVerdict::ZipUnsupported:
        return "the land-use data in the zip archive is encrypted or compressed in a way not read here";
    case SourceVerdict::ZipTooLarge:
        return "the land-use data in the zip archive is too large to unpack";
    case SourceVerdict::Unreadable:
        return description.reason;
    }
    return {};
}

GDALDataset* KasumidaDataset::Open(GDALOpenInfo* info)
{
    const std::optional<SourceKind> kind = Recognise(info);
    if (!kind)
        return nullptr;
    if (info->eAccess == GA_Update) {
        CPLError(CE_Failure, CPLE_NotSupported, "The KASUMIDA driver does not support update access to existing datasets.");
        return nullptr;
    }
    const std::optional<bool> common = ChooseCommonClasses(info);
    if (!common)
        return nullptr;

    const std::string name = info->pszFilename;
    std::unique_ptr<KasumidaDataset> dataset;
    try {
        std::unique_ptr<ByteSource> source;
        std::string fileName = CPLGetFilename(name.c_str());
        if (const std::optional<std::string> archive = ArchiveOfFolder(info)) {
            VSILFILE* file = VSIFOpenL(archive->c_str(), "rb");
            if (file == nullptr)
                return nullptr;
            source = std::make_unique<VsiByteSource>(file, *archive);
            fileName = CPLGetFilename(archive->c_str());
        } else {
            source = std::make_unique<VsiByteSource>(std::exchange(info->fpL, nullptr), name);
        }
        LandUseFile file;
        file.format = *kind == SourceKind::Lus ? SourceFormat::Lus : SourceFormat::UnifiedText;
        file.datum = DatumOfName(fileName);
        if (*kind == SourceKind::Zip || *kind == SourceKind::SubdividedMesh) {
            const SourceDescription description = DescribeSource(
                *source, fileName, CPLGetFilename(CPLGetDirname(name.c_str())), FilesBeside(name));
            if (description.verdict != SourceVerdict::LandUse) {
                const std::string why = Refusal(description);
                if (why.empty())
                    return nullptr;  // an archive of something else: not ours
                CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s", name.c_str(), OneLine(why).c_str());
                return nullptr;
            }
            file = description.files.front();
            if (description.files.size() > 1)
                CPLError(CE_Warning, CPLE_AppDefined, "%s: the archive holds %zu land-use files; %s is read.",
                         name.c_str(), description.files.size(), file.entryName.c_str());
            if (!file.subdivided) {
                source = OpenLandUseFile(std::move(source), file.entry, [](int) { return JobControl::Continue; })
                             .value();
                if (file.format == SourceFormat::Lus && !LooksLikeLusData(ReadFirstBytes(*source, 4096))) {
                    CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s is not land-use data of the .lus edition.",
                             name.c_str(), file.entryName.c_str());
                    return nullptr;
                }
            }
        }
    const std::optional<Datum> datum = ChooseDatum(info, file.datum);
        if (!datum)
            return nullptr;
        LandUseIndex index;
        if (file.subdivided) {
            // The raster is read already; the index only places it.
            const int mesh = file.subdivided->firstLevelMesh;
            index.meshes[mesh] = {};
            index.meshRecords[mesh] = file.subdivided->placed;
            index.records = file.subdivided->placed;
        } else {
            index = IndexLandUseData(*source,
                                     file.format == SourceFormat::Lus ? DataFormat::Lus : DataFormat::UnifiedText);
        }
        if (index.meshes.empty()) {
            CPLError(CE_Failure, CPLE_OpenFailed, "%s: no record of land-use data can be placed on the earth.",
                     name.c_str());
            return nullptr;
        }
        if (*common && !file.subdivided && &ClassesOf(index) == &UnknownSurveyClasses()) {
            CPLError(CE_Failure, CPLE_OpenFailed,
                     "%s: CLASSES=COMMON: data code %s is not one of the surveys whose classes are known, so its "
                     "codes have no common class.",
                     name.c_str(), index.header ? index.header->dataCode.c_str() : "");
            return nullptr;
        }
        dataset.reset(new KasumidaDataset(std::move(source), std::move(index), *datum, file, *common));
    } catch (const std::exception& e) {
        CPLError(CE_Failure, CPLE_OpenFailed, "%s", OneLine(e.what()).c_str());
        return nullptr;
    }

    dataset->DescribeContents(name);
    dataset->SetDescription(info->pszFilename);
    dataset->TryLoadXML(info->GetSiblingFiles());
    dataset->oOvManager.Initialize(dataset.get(), info->pszFilename, info->GetSiblingFiles());
    return dataset.release();
}

}  // namespace
}  // namespace kasumida::gdal

void GDALRegister_KASUMIDA()
{
    using kasumida::gdal::KasumidaDataset;
    if (!GDAL_CHECK_VERSION("KASUMIDA driver"))
        return;
    if (GDALGetDriverByName(kasumida::gdal::kDriverName) != nullptr)
        return;

    auto driver = std::make_unique<GDALDriver>();
    driver->SetDescription(kasumida::gdal::kDriverName);
    driver->SetMetadataItem(GDAL_DCAP_RASTER, "YES");
    driver->SetMetadataItem(GDAL_DMD_LONGNAME, "Japanese land-use mesh data, .lus, unified text and subdivided mesh");
    driver->SetMetadataItem(GDAL_DMD_EXTENSIONS, "lus dat zip shp");
    driver->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
    driver->SetMetadataItem(GDAL_DMD_OPENOPTIONLIST,
                            "<OpenOptionList>"
                            "  <Option name='DATUM' type='string-select' description='Geodetic datum of the mesh "
                            "codes; by default JGD2000 for unified files named *-jgd.dat, Tokyo otherwise. Tokyo is "
                            "bound to WGS 84 by the Helmert shift of EPSG:15483 (Tokyo to JGD2000)'>"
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
                            "</OpenOptionList>");
    driver->pfnIdentify = KasumidaDataset::Identify;
    driver->pfnOpen = KasumidaDataset::Open;
    GetGDALDriverManager()->RegisterDriver(driver.release());
}
