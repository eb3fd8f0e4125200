/*
 * Supplies the subdivided-mesh formats with their recognise, open and other-form steps, shared by
 * both editions. A file that may be a download shapefile is claimed when its name carries the
 * edition's prefix, or when it names no other edition and its table head has the edition's or the
 * shared fields. Opening loads the shapefile parts, reads the whole mesh at once with
 * ReadSubdividedMesh, and wraps the result in a reader whose description and reads come from that
 * one mesh.
 */
#include "core/read/subdivided/subdivided_reader.h"

#include "core/error.h"
#include "core/read/shapefile/mesh_download.h"
#include "core/read/shapefile/shapefile_names.h"
#include "core/read/shapefile/shapefile_parts.h"
#include "core/read/subdivided/subdivided_mesh.h"

namespace kasumida {
namespace {

// Holds the raster read at open; every ReadMesh copies the same cells, count and warnings out of
// it.
class SubdividedReader final : public LandUseReader {
public:
    SubdividedReader(SubdividedMesh mesh, const ShapefileParts& parts)
        : mesh_(std::move(mesh)),
          description_(DescribeDownload({mesh_.firstLevelMesh, mesh_.year, SubdividedDataCode(*mesh_.edition, mesh_.year),
                                         mesh_.datum, mesh_.placed, mesh_.warnings},
                                        parts))
    {
        description_.format = mesh_.edition->format->name;
        description_.edition = mesh_.edition->edition;
        description_.survey = mesh_.survey;
    }

    const LandUseDescription& Description() const override { return description_; }

    // The work is done at open, so after CheckDownloadHolds on the requested mesh it reports 100
    // at once; a Stop returns nothing.
    std::optional<MeshRead> ReadMesh(int mesh, const ReadProgress& progress) override
    {
        CheckDownloadHolds(mesh, description_);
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

// Keeps a file named for one edition from being claimed by another just because its table has the
// shared fields.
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
    if (!MayBeDownloadShapefile(file))
        return false;
    if (NamesEdition(file.Name(), edition.namePrefix))
        return true;
    return !NamesAnotherEdition(file.Name(), edition) && LooksLikeEditionsTable(TableHead(file), edition);
}

std::unique_ptr<LandUseReader> OpenSubdividedMesh(SourceFile& file, const ReadProgress& progress)
{
    // Loading takes the progress range 0 to 80 by the archive's size; no parts means no reader.
    const std::optional<ShapefileParts> parts = LoadShapefileParts(file, ByteProgress(progress, 0, 80, file.ArchiveSize()));
    if (!parts)
        return nullptr;
    // Both formats open here, so the edition comes from the name, fields or codes, not from the
    // format that matched; a table of no edition's fields throws Error.
    return std::make_unique<SubdividedReader>(ReadSubdividedMesh(*parts), *parts);
}

// The same cells in a form not read here.
std::string SubdividedMeshInOtherForm(SourceFile& file, const SubdividedEdition& edition)
{
    return DownloadInOtherForm(file, edition.namePrefix, edition.edition);
}

}  // namespace kasumida
