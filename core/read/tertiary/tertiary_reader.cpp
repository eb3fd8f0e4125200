/*
 * Supplies the third-level mesh format. A file that may be a download shapefile is claimed by its
 * name's prefix or by a third-level mesh table. Opening loads the shapefile parts, reads them with
 * ReadTertiaryMesh, and wraps the result in a reader that returns those values and areas for the
 * one mesh it holds.
 */
#include "core/read/tertiary/tertiary_reader.h"

#include "core/error.h"
#include "core/read/shapefile/mesh_download.h"
#include "core/read/shapefile/shapefile_names.h"
#include "core/read/shapefile/shapefile_parts.h"
#include "core/read/tertiary/tertiary_table.h"

namespace kasumida {
namespace {

constexpr std::string_view kNamePrefix = "l03-a-";
constexpr std::string_view kEdition = "土地利用3次メッシュ";

class TertiaryReader final : public LandUseReader {
public:
    TertiaryReader(TertiaryMesh mesh, const ShapefileParts& parts)
        : mesh_(std::move(mesh)),
          description_(DescribeDownload(
              {mesh_.firstLevelMesh, mesh_.year, TertiaryDataCode(mesh_.year), mesh_.datum, mesh_.placed, mesh_.warnings},
              parts))
    {
        description_.format = kTertiaryMeshFormat.name;
        description_.edition = kEdition;
        description_.survey = mesh_.survey;
        // Unlike the subdivided reader, the description carries the grid's size and the table's
        // area fields.
        description_.cells = kTertiaryCells;
        description_.areaFields = mesh_.fields;
    }

    const LandUseDescription& Description() const override { return description_; }

    std::optional<MeshRead> ReadMesh(int mesh, const ReadProgress& progress) override
    {
        CheckDownloadHolds(mesh, description_);
        // Everything was read at open; a Stop at the only progress report returns nothing.
        if (progress && progress({100, {}}) == JobControl::Stop)
            return std::nullopt;
        MeshRead read;
        read.survey = mesh_.survey;
        // Each read hands back the cell count with the values and areas, all copied from the mesh
        // read at open.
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
    // There is only one edition here, so no other edition's prefix is checked before the table.
    return MayBeDownloadShapefile(file) && (NamesEdition(file.Name(), kNamePrefix) || LooksLikeTertiaryMeshTable(TableHead(file)));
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
    return DownloadInOtherForm(file, kNamePrefix, kEdition);
}

}  // namespace

// Unlike the subdivided formats, these functions need no edition argument, so they go into the
// table directly.
const LandUseFormat kTertiaryMeshFormat{"TERTIARY_MESH", nullptr, Recognises, Open, nullptr, OtherForm};

}  // namespace kasumida
