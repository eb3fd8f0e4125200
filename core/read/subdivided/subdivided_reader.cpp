#include "core/read/subdivided/subdivided_reader.h"

#include "core/error.h"
#include "core/read/shapefile/shapefile_names.h"
#include "core/read/shapefile/shapefile_parts.h"
#include "core/read/subdivided/subdivided_mesh.h"

namespace kasumida {
namespace {

class SubdividedReader final : public LandUseReader {
public:
    SubdividedReader(SubdividedMesh mesh, const ShapefileParts& parts) : mesh_(std::move(mesh))
    {
        description_.format = mesh_.edition->format->name;
        description_.edition = mesh_.edition->edition;
        description_.survey = mesh_.survey;
        description_.year = mesh_.year;
        description_.dataCode = SubdividedDataCode(*mesh_.edition, mesh_.year);
        description_.datum = mesh_.datum;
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
        read.values = mesh_.cells;
        read.placed = mesh_.placed;
        read.warnings = mesh_.warnings;
        return read;
    }

private:
    SubdividedMesh mesh_;
    LandUseDescription description_;
};

bool NamesAnotherEdition(std::string_view name, const SubdividedEdition& edition)
{
    for (const SubdividedEdition* other : SubdividedEditions())
        if (other != &edition && NamesEdition(name, other->namePrefix))
            return true;
    return false;
}

}  // namespace

// A download's name claims the file, so that a missing or foreign table is
// named rather than the file passed over.
bool RecognisesSubdividedMesh(SourceFile& file, const SubdividedEdition& edition)
{
    if (!IsShapefileChoice(file))
        return false;
    if (HasExtension(file.Name(), ".shp") && !LooksLikeShapefile(file.Head()))
        return false;
    if (NamesEdition(file.Name(), edition.namePrefix))
        return true;
    return !NamesAnotherEdition(file.Name(), edition) && LooksLikeEditionsTable(TableHead(file), edition);
}

std::unique_ptr<LandUseReader> OpenSubdividedMesh(SourceFile& file, const ReadProgress& progress)
{
    const std::optional<ShapefileParts> parts = LoadShapefileParts(file, ByteProgress(progress, 0, 80, file.ArchiveSize()));
    if (!parts)
        return nullptr;
    return std::make_unique<SubdividedReader>(ReadSubdividedMesh(*parts), *parts);
}

// The same cells in a form not read here.
std::string SubdividedMeshInOtherForm(SourceFile& file, const SubdividedEdition& edition)
{
    if (!NamesEdition(file.Name(), edition.namePrefix))
        return {};
    const char* form = HasExtension(file.Name(), ".gml")                                            ? "GML"
                       : HasExtension(file.Name(), ".geojson") || HasExtension(file.Name(), ".json") ? "GeoJSON"
                                                                                                      : nullptr;
    if (form == nullptr)
        return {};
    return "ZIPファイルの中の" + std::string(edition.edition) + "は、" + std::string(form) + " ファイル「" +
           file.Name() + "」だけです。\rこのプログラムはシェープファイル（.shp と .dbf）を読みます。"
                         "シェープファイルの入ったファイルをダウンロードしてください。";
}

}  // namespace kasumida
