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

// LandUseCd-09-u: those of 2009 with building land (0700) and other land
// (1000) each told apart by kind, as the urban classes 18 to 24.
constexpr SplitCode kUrbanSplitCodes[] = {
    {701, 18}, {702, 19}, {703, 20}, {704, 21}, {901, 9}, {902, kRailwayCode}, {1001, 22}, {1002, 23}, {1003, 24},
};

constexpr SubdividedEdition kUrbanSubdividedMesh{
    &kUrbanSubdividedMeshFormat,
    "都市地域土地利用細分メッシュ",
    "l03-b-u-",
    "L03-b-u",
    // 2021, L03b_u_003 the photo date.
    {"L03b_u_001", "L03b_u_002", "L03b_u_003", "L03b_u_001", "L03b_u_002", "L03b_u_003"},
    2021,
    Survey::UrbanOf2009,
    kUrbanSplitCodes,
    false,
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

const LandUseFormat kUrbanSubdividedMeshFormat{
    "URBAN_SUBDIVIDED_MESH",
    nullptr,
    [](SourceFile& file) { return RecognisesSubdividedMesh(file, kUrbanSubdividedMesh); },
    OpenSubdividedMesh,
    nullptr,
    [](SourceFile& file) { return SubdividedMeshInOtherForm(file, kUrbanSubdividedMesh); },
};

std::span<const SubdividedEdition* const> SubdividedEditions()
{
    static constexpr const SubdividedEdition* editions[] = {&kSubdividedMesh, &kUrbanSubdividedMesh};
    return editions;
}

}  // namespace kasumida
