// The editions of the subdivided mesh, each with its row in the formats table.

#include "core/read/subdivided/subdivided_edition.h"
#include "core/read/subdivided/subdivided_reader.h"

namespace kasumida {
namespace {

// LandUseCd-09: 幹線交通用地 split into roads, in its place, and railways.
constexpr SplitCode kSubdividedSplitCodes[] = {{901, 9}, {902, kRailwayCode}};

constexpr SubdividedEdition kSubdividedMesh{
    &kSubdividedMeshFormat,
    "土地利用細分メッシュ",
    "l03-b-",
    "L03-b",
    // 1976 to 2006, and 2021 with L03b_003 as the photo date.
    {"L03b_001", "L03b_002", "L03b_003", "L03b_001", "L03b_002", "L03b_003"},
    2021,
    Survey::Of2009,
    kSubdividedSplitCodes,
    true,
};

}  // namespace

const LandUseFormat kSubdividedMeshFormat{
    "SUBDIVIDED_MESH",
    nullptr,
    [](SourceFile& file) { return RecognisesSubdividedMesh(file, kSubdividedMesh); },
    OpenSubdividedMesh,
    nullptr,
    [](SourceFile& file) { return SubdividedMeshInOtherForm(file, kSubdividedMesh); },
};

std::span<const SubdividedEdition* const> SubdividedEditions()
{
    static constexpr const SubdividedEdition* editions[] = {&kSubdividedMesh};
    return editions;
}

}  // namespace kasumida
