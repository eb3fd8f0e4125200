// The dataset of the GDAL driver: land-use data of every format the core
// reads, as one band of class values on the global mesh grid, one block per
// first-level mesh; or, for data whose cells carry the area of each class,
// with BANDS=AREAS, one band of areas per class. The core's readers decide
// every cell; the dataset holds the reader, reads blocks through it and
// places the meshes on the earth.

#include "gdal/kasumida_dataset.h"

#include <cpl_string.h>
#include <gdal_pam.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/model/datum.h"
#include "core/model/land_use_classes.h"
#include "core/model/mesh_geometry.h"
#include "core/read/land_use_source.h"
#include "gdal/kasumida_drivercore.h"
#include "gdal/vsi_byte_source.h"

namespace kasumida::gdal {
namespace {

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

// The DATUM open option when given; otherwise what the file says.
std::optional<Datum> ChooseDatum(GDALOpenInfo* info, Datum described)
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
    return described;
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

// Whether the BANDS open option asks for the areas of each class; nothing
// when it names neither kind.
std::optional<bool> ChooseAreaBands(GDALOpenInfo* info)
{
    const char* option = CSLFetchNameValue(info->papszOpenOptions, "BANDS");
    if (option == nullptr || EQUAL(option, "CLASS"))
        return false;
    if (EQUAL(option, "AREAS"))
        return true;
    CPLError(CE_Failure, CPLE_IllegalArg, "BANDS=%s: the bands are CLASS or AREAS.", option);
    return std::nullopt;
}

// The classes of a file whose data code no published list describes: any
// known survey's names could be wrong for it. It keeps the later surveys'
// colours, so that the map still reads, but every code is named as
// unexpected, and opening it warns.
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

std::string ClassificationName(const Classification& classes)
{
    if (&classes == &UnknownSurveyClasses())
        return "UNKNOWN";
    return std::string(SurveyKey(classes.survey));
}

// What to say of a source described as something else than land-use data;
// empty for what is not ours to speak of.
std::string Refusal(const SourceDescription& description)
{
    switch (description.verdict) {
    case SourceVerdict::LandUse:
    case SourceVerdict::NotLandUse:
        break;
    case SourceVerdict::ZipWithoutLandUse:
        return description.reason;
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

std::vector<int> MeshCodes(const std::map<int, std::uint64_t>& meshes)
{
    std::vector<int> codes;
    for (const auto& entry : meshes)
        codes.push_back(entry.first);
    return codes;
}

class KasumidaRasterBand;
class KasumidaAreaBand;

class KasumidaDataset final : public GDALPamDataset {
public:
    static GDALDataset* Open(GDALOpenInfo* info);

    CPLErr GetGeoTransform(double* transform) override;
    const OGRSpatialReference* GetSpatialRef() const override { return &srs_; }
    char** GetFileList() override;

private:
    friend class KasumidaRasterBand;
    friend class KasumidaAreaBand;

    KasumidaDataset(LandUseFile file, Datum datum, bool common, bool areas);
    void DescribeContents(const std::string& name);
    void ToCommonClasses(std::span<std::uint8_t> cells) const
    {
        if (common_)
            for (std::uint8_t& cell : cells)
                cell = (*common_)[cell];
    }
    // The mesh of block (x, y) as read, without values where the file holds
    // no such mesh; nothing, GDAL told why, when it cannot be read.
    std::optional<MeshRead> ReadBlockMesh(int blockX, int blockY, std::size_t cells);
    int CoverageStatus(int xOff, int yOff, int xSize, int ySize, int maskFlagStop, double* dataPercent) const;

    LandUseFile file_;
    const LandUseDescription& description_;
    MeshMosaic grid_;
    const Classification* survey_;   // the classes the file's values name
    const Classification* classes_;  // the classes the band's values name
    // The common code of each cell value, with CLASSES=COMMON.
    std::optional<std::array<std::uint8_t, 256>> common_;
    bool areas_;  // a band per class-area field rather than one of classes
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
    nBlockXSize = dataset->grid_.Cells();
    nBlockYSize = dataset->grid_.Cells();

    // The table ends at the survey's highest code: a .lus file, say, cannot
    // hold golf courses (16), so its legend does not offer the code.
    const Classification& classes = *dataset->classes_;
    const int codes = classes.highestCode + 1;
    for (int code = 0; code < codes; ++code) {
        const Rgb color = classes.colors[static_cast<std::size_t>(code)];
        const std::string_view name = classes.names[static_cast<std::size_t>(code)];
        // 0 is the nodata value: transparent, so that a map shows what lies
        // beneath where the survey gives nothing, and has no colour of its
        // own in a legend. Expanded to RGB it is black, as in the window. So
        // is a value no class of a known survey uses (its reader warns of any
        // cell that holds one): a legend lists the survey's classes alone.
        const bool unused = dataset->survey_ != &UnknownSurveyClasses() && name == UnexpectedCodeName(code);
        const GDALColorEntry entry{color.r, color.g, color.b, static_cast<short>(code == 0 || unused ? 0 : 255)};
        colors_.SetColorEntry(code, &entry);
        names_.AddString(unused ? "" : std::string(name).c_str());
    }
}

// One band per class-area field (BANDS=AREAS): the area of the class in
// each cell, in square metres as stored, described by the class's name.
class KasumidaAreaBand final : public GDALPamRasterBand {
public:
    KasumidaAreaBand(KasumidaDataset* dataset, int band, std::size_t field);

    CPLErr IReadBlock(int blockX, int blockY, void* image) override;
    int IGetDataCoverageStatus(int xOff, int yOff, int xSize, int ySize, int maskFlagStop,
                               double* dataPercent) override
    {
        return static_cast<KasumidaDataset*>(poDS)->CoverageStatus(xOff, yOff, xSize, ySize, maskFlagStop,
                                                                   dataPercent);
    }
    const char* GetUnitType() override { return "m²"; }

private:
    std::size_t field_;
};

std::optional<MeshRead> KasumidaDataset::ReadBlockMesh(int blockX, int blockY, std::size_t cells)
{
    const int mesh = grid_.MeshAt(blockX, blockY);
    if (!description_.meshes.contains(mesh))
        return MeshRead{};
    try {
        std::optional<MeshRead> read = file_.reader->ReadMesh(mesh, {});
        if (!read || read->values.size() != cells)
            throw Error("the reader gave no cells of the grid's size");
        return read;
    } catch (const std::exception& e) {
        CPLError(CE_Failure, CPLE_FileIO, "%s: first-level mesh %04d cannot be read: %s", GetDescription(), mesh,
                 OneLine(e.what()).c_str());
        return std::nullopt;
    }
}

CPLErr KasumidaRasterBand::IReadBlock(int blockX, int blockY, void* image)
{
    auto& dataset = *static_cast<KasumidaDataset*>(poDS);
    const std::size_t cells = static_cast<std::size_t>(nBlockXSize) * static_cast<std::size_t>(nBlockYSize);
    const std::span<std::uint8_t> block(static_cast<std::uint8_t*>(image), cells);
    const std::optional<MeshRead> read = dataset.ReadBlockMesh(blockX, blockY, cells);
    if (!read)
        return CE_Failure;
    if (read->values.empty()) {
        std::fill(block.begin(), block.end(), std::uint8_t{0});
        return CE_None;
    }
    std::copy(read->values.begin(), read->values.end(), block.begin());
    dataset.ToCommonClasses(block);
    return CE_None;
}

KasumidaAreaBand::KasumidaAreaBand(KasumidaDataset* dataset, int band, std::size_t field) : field_(field)
{
    poDS = dataset;
    nBand = band;
    eDataType = GDT_UInt32;
    nBlockXSize = dataset->grid_.Cells();
    nBlockYSize = dataset->grid_.Cells();
    // On the base classes, so that PAM does not take them for changes of the
    // user's to be saved beside the file.
    const AreaField& area = dataset->description_.areaFields[field];
    GDALRasterBand::SetDescription(area.name.c_str());
    GDALRasterBand::SetMetadataItem("FIELD", area.field.c_str());
    GDALRasterBand::SetMetadataItem("CLASS_VALUE", std::to_string(area.value).c_str());
}

CPLErr KasumidaAreaBand::IReadBlock(int blockX, int blockY, void* image)
{
    auto& dataset = *static_cast<KasumidaDataset*>(poDS);
    const std::size_t cells = static_cast<std::size_t>(nBlockXSize) * static_cast<std::size_t>(nBlockYSize);
    const std::span<std::uint32_t> block(static_cast<std::uint32_t*>(image), cells);
    const std::optional<MeshRead> read = dataset.ReadBlockMesh(blockX, blockY, cells);
    if (!read)
        return CE_Failure;
    if (read->values.empty()) {
        std::fill(block.begin(), block.end(), std::uint32_t{0});
        return CE_None;
    }
    if (field_ >= read->areas.size() || read->areas[field_].size() != cells) {
        CPLError(CE_Failure, CPLE_FileIO, "%s: first-level mesh %04d cannot be read: the reader gave no areas of %s",
                 dataset.GetDescription(), dataset.grid_.MeshAt(blockX, blockY), GetDescription());
        return CE_Failure;
    }
    std::copy(read->areas[field_].begin(), read->areas[field_].end(), block.begin());
    return CE_None;
}

// Most of a file's bounding box is sea or another prefecture: the meshes it
// does not hold are empty, so that copies and statistics can pass them over.
int KasumidaRasterBand::IGetDataCoverageStatus(int xOff, int yOff, int xSize, int ySize, int maskFlagStop,
                                               double* dataPercent)
{
    return static_cast<KasumidaDataset*>(poDS)->CoverageStatus(xOff, yOff, xSize, ySize, maskFlagStop, dataPercent);
}

int KasumidaDataset::CoverageStatus(int xOff, int yOff, int xSize, int ySize, int maskFlagStop,
                                    double* dataPercent) const
{
    const int side = grid_.Cells();
    int status = 0;
    long long covered = 0;
    for (int blockY = yOff / side; blockY <= (yOff + ySize - 1) / side; ++blockY) {
        const int top = std::max(yOff, blockY * side);
        const int bottom = std::min(yOff + ySize, (blockY + 1) * side);
        for (int blockX = xOff / side; blockX <= (xOff + xSize - 1) / side; ++blockX) {
            const int left = std::max(xOff, blockX * side);
            const int right = std::min(xOff + xSize, (blockX + 1) * side);
            if (description_.meshes.contains(grid_.MeshAt(blockX, blockY))) {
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

KasumidaDataset::KasumidaDataset(LandUseFile file, Datum datum, bool common, bool areas)
    : file_(std::move(file)),
      description_(file_.reader->Description()),
      grid_(MeshCodes(description_.meshes), description_.cells),
      survey_(description_.survey ? &ClassificationOf(*description_.survey) : &UnknownSurveyClasses()),
      classes_(survey_),
      areas_(areas)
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
    if (!areas) {
        SetBand(1, new KasumidaRasterBand(this));
        return;
    }
    for (std::size_t field = 0; field < description_.areaFields.size(); ++field)
        SetBand(static_cast<int>(field) + 1, new KasumidaAreaBand(this, static_cast<int>(field) + 1, field));
}

CPLErr KasumidaDataset::GetGeoTransform(double* transform)
{
    const auto values = grid_.GeoTransform();
    std::copy(values.begin(), values.end(), transform);
    return CE_None;
}

// The file GDAL opened, and the parts of it read beside it (a shapefile's
// table, .prj and .cpg).
char** KasumidaDataset::GetFileList()
{
    CPLStringList files(GDALPamDataset::GetFileList(), TRUE);
    if (!file_.entry.empty())
        return files.StealList();
    const std::string folder = CPLGetDirname(GetDescription());
    for (std::size_t i = 1; i < description_.files.size(); ++i) {
        const std::string path = CPLFormFilename(folder.c_str(), description_.files[i].c_str(), nullptr);
        if (files.FindString(path.c_str()) < 0)
            files.AddString(path.c_str());
    }
    return files.StealList();
}

// Metadata from the description. Set on the base class so that PAM does not
// take it for a change of the user's to be saved beside the file.
void KasumidaDataset::DescribeContents(const std::string& name)
{
    auto set = [this](const std::string& key, const std::string& value) {
        GDALDataset::SetMetadataItem(key.c_str(), value.c_str());
    };
    set("FORMAT", std::string(description_.format));
    set("CLASSIFICATION", ClassificationName(*survey_));
    set("CLASSES", common_ ? "COMMON" : "SURVEY");
    set("BANDS", areas_ ? "AREAS" : "CLASS");
    if (!file_.entry.empty())
        set("FILE", file_.entryName);
    for (const auto& [key, value] : description_.metadata)
        set(key, value);
    for (const std::string& warning : description_.warnings)
        CPLError(CE_Warning, CPLE_AppDefined, "%s: %s", name.c_str(), OneLine(warning).c_str());
    if (survey_ == &UnknownSurveyClasses())
        CPLError(CE_Warning, CPLE_AppDefined,
                 "%s: data code %s is not one of the surveys whose classes are known (L03-51M, L03-62M, "
                 "L03-03M, L03-09M, L03-18M); its codes are named by number only.",
                 name.c_str(), description_.dataCode.c_str());
    // A file whose header counts its lines: fewer lines than that is a
    // download or a copy cut short; more means the header does not describe
    // this file (files joined together). Either way the records present are
    // read, and the user is told.
    const char* lines = GDALDataset::GetMetadataItem("LINES");
    const char* announced = GDALDataset::GetMetadataItem("HEADER_LINES");
    if (lines != nullptr && announced != nullptr) {
        const long long held = std::atoll(lines);
        const long long header = std::atoll(announced);
        if (held < header)
            CPLError(CE_Warning, CPLE_AppDefined,
                     "%s: the header announces %lld lines but the file holds only %lld: it may have been cut short.",
                     name.c_str(), header, held);
        else if (held > header)
            CPLError(CE_Warning, CPLE_AppDefined,
                     "%s: the header announces %lld lines but the file holds %lld: the header does not describe the "
                     "whole file.",
                     name.c_str(), header, held);
    }
    std::uint64_t records = 0;
    std::string meshes;
    for (const auto& [mesh, count] : description_.meshes) {
        records += count;
        meshes += (meshes.empty() ? "" : " ") + CPLString().Printf("%04d", mesh);
    }
    set("RECORDS", std::to_string(records));
    set("FIRST_LEVEL_MESHES", meshes);

    std::uint64_t skipped = 0;
    std::string reasons;
    for (const auto& [reason, count] : description_.skipped) {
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

GDALDataset* KasumidaDataset::Open(GDALOpenInfo* info)
{
    if (!Identify(info))
        return nullptr;
    if (info->eAccess == GA_Update) {
        CPLError(CE_Failure, CPLE_NotSupported,
                 "The KASUMIDA driver does not support update access to existing datasets.");
        return nullptr;
    }
    const std::optional<bool> common = ChooseCommonClasses(info);
    const std::optional<bool> areas = common ? ChooseAreaBands(info) : std::nullopt;
    if (!areas)
        return nullptr;
    if (*common && *areas) {
        CPLError(CE_Failure, CPLE_IllegalArg,
                 "CLASSES=COMMON and BANDS=AREAS: the common classes are values of the class band; the bands of "
                 "BANDS=AREAS hold the areas of the survey's own classes.");
        return nullptr;
    }

    const std::string name = info->pszFilename;
    std::unique_ptr<KasumidaDataset> dataset;
    try {
        std::shared_ptr<ByteSource> bytes;
        std::string path = name;
        if (const std::optional<std::string> archive = ArchiveOfFolder(info)) {
            VSILFILE* file = VSIFOpenL(archive->c_str(), "rb");
            if (file == nullptr)
                return nullptr;
            bytes = std::make_shared<VsiByteSource>(file, *archive);
            path = *archive;
        } else {
            bytes = std::make_shared<VsiByteSource>(std::exchange(info->fpL, nullptr), name);
        }
        // A survey whose classes no list gives is opened too, its codes
        // named by number.
        SourceDescription description = DescribeSource(OwnFile(bytes, CPLGetFilename(path.c_str()),
                                                               CPLGetFilename(CPLGetDirname(path.c_str())),
                                                               FilesBeside(path)),
                                                       SourceOptions{.unknownSurveys = true});
        if (description.verdict != SourceVerdict::LandUse) {
            const std::string why = Refusal(description);
            if (why.empty())
                return nullptr;  // an archive of something else: not ours
            CPLError(CE_Failure, CPLE_OpenFailed, "%s: %s", name.c_str(), OneLine(why).c_str());
            return nullptr;
        }
        if (description.files.size() > 1)
            CPLError(CE_Warning, CPLE_AppDefined, "%s: the archive holds %zu land-use files; %s is read.",
                     name.c_str(), description.files.size(), description.files.front().entryName.c_str());
        LandUseFile file = std::move(description.files.front());
        if (file.description.meshes.empty()) {
            CPLError(CE_Failure, CPLE_OpenFailed, "%s: no record of land-use data can be placed on the earth.",
                     name.c_str());
            return nullptr;
        }
        const std::optional<Datum> datum = ChooseDatum(info, file.description.datum);
        if (!datum)
            return nullptr;
        if (*common && !file.description.survey) {
            CPLError(CE_Failure, CPLE_OpenFailed,
                     "%s: CLASSES=COMMON: data code %s is not one of the surveys whose classes are known, so its "
                     "codes have no common class.",
                     name.c_str(), file.description.dataCode.c_str());
            return nullptr;
        }
        if (*areas && file.description.areaFields.empty()) {
            CPLError(CE_Failure, CPLE_OpenFailed,
                     "%s: BANDS=AREAS: this file gives each cell one class, not the area of each class; open it "
                     "without BANDS=AREAS.",
                     name.c_str());
            return nullptr;
        }
        dataset.reset(new KasumidaDataset(std::move(file), *datum, *common, *areas));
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

GDALDataset* OpenDataset(GDALOpenInfo* info) { return KasumidaDataset::Open(info); }

}  // namespace kasumida::gdal
