#include "core/read/tertiary/tertiary_reader.h"

#include "core/error.h"
#include "core/read/shapefile/shapefile_names.h"
#include "core/read/shapefile/shapefile_parts.h"
#include "core/read/tertiary/tertiary_table.h"

namespace kasumida {
namespace {

constexpr std::string_view kNamePrefix = "l03-a-";

class TertiaryReader final : public LandUseReader {
public:
    TertiaryReader(TertiaryMesh mesh, const ShapefileParts& parts) : mesh_(std::move(mesh))
    {
        description_.format = kTertiaryMeshFormat.name;
        description_.edition = "土地利用3次メッシュ";
        description_.survey = mesh_.survey;
        description_.year = mesh_.year;
        description_.dataCode = TertiaryDataCode(mesh_.year);
        description_.datum = mesh_.datum;
        description_.cells = kTertiaryCells;
        description_.areaFields = mesh_.fields;
        if (mesh_.placed > 0)
            description_.meshes[mesh_.firstLevelMesh] = mesh_.placed;
        description_.mapStem = description_.dataCode;
        description_.files = parts.files;
        description_.warnings = mesh_.warnings;
        description_.metadata.emplace_back("DATA_CODE", description_.dataCode);
        if (mesh_.year != 0)
            description_.metadata.emplace_back("YEAR", std::to_string(mesh_.year));
    }

    const LandUseDescription& Description() const override { return description_; }

    std::optional<MeshRead> ReadMesh(int mesh, const ReadProgress& progress) override
    {
        if (mesh != mesh_.firstLevelMesh || mesh_.placed == 0)
            throw Error("ファイルに 1 次メッシュ " + std::to_string(mesh) +
                        " のデータがなくなっています。\rファイルを指定しなおしてください。");
        if (progress && progress({100, {}}) == JobControl::Stop)
            return std::nullopt;
        MeshRead read;
        read.survey = mesh_.survey;
        read.cells = kTertiaryCells;
        read.values = mesh_.values;
        read.areas = mesh_.areas;
        read.placed = mesh_.placed;
        read.warnings = mesh_.warnings;
        return read;
    }

private:
    TertiaryMesh mesh_;
    LandUseDescription description_;
};

// A shapefile with a third-level mesh table; or one whose name is a
// download's, so that a missing or foreign table is named rather than the
// file passed over.
bool Recognises(SourceFile& file)
{
    if (!IsShapefileChoice(file))
        return false;
    if (HasExtension(file.Name(), ".shp") && !LooksLikeShapefile(file.Head()))
        return false;
    return NamesEdition(file.Name(), kNamePrefix) || LooksLikeTertiaryMeshTable(TableHead(file));
}

std::unique_ptr<LandUseReader> Open(SourceFile& file, const ReadProgress& progress)
{
    const std::optional<ShapefileParts> parts = LoadShapefileParts(file, ByteProgress(progress, 0, 80, file.ArchiveSize()));
    if (!parts)
        return nullptr;
    return std::make_unique<TertiaryReader>(ReadTertiaryMesh(*parts), *parts);
}

// A download's GML or GeoJSON: the same areas in a form not read here.
std::string OtherForm(SourceFile& file)
{
    if (!NamesEdition(file.Name(), kNamePrefix))
        return {};
    const char* form = HasExtension(file.Name(), ".gml")                                            ? "GML"
                       : HasExtension(file.Name(), ".geojson") || HasExtension(file.Name(), ".json") ? "GeoJSON"
                                                                                                      : nullptr;
    if (form == nullptr)
        return {};
    return "ZIPファイルの中の土地利用3次メッシュは、" + std::string(form) + " ファイル「" + file.Name() +
           "」だけです。\rこのプログラムはシェープファイル（.shp と .dbf）を読みます。"
           "シェープファイルの入ったファイルをダウンロードしてください。";
}

}  // namespace

const LandUseFormat kTertiaryMeshFormat{"TERTIARY_MESH", nullptr, Recognises, Open, nullptr, OtherForm};

}  // namespace kasumida
