#include "core/compare/land_use_change.h"

#include <geodesic.h>
#include <gtest/gtest.h>
#include <proj.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/compare/cell_pairs.h"
#include "core/compare/mesh_resampling.h"
#include "core/error.h"
#include "core/read/land_use_index.h"

namespace kasumida {
namespace {

constexpr std::size_t kCells = static_cast<std::size_t>(kMeshCells) * kMeshCells;
constexpr int kMesh = 5339;

SurveyedMesh Filled(Survey survey, Datum datum, std::uint8_t code, int mesh = kMesh)
{
    return {survey, datum, mesh, std::vector<std::uint8_t>(kCells, code)};
}

std::uint8_t& At(SurveyedMesh& survey, int row, int column)
{
    return survey.cells[static_cast<std::size_t>(row) * kMeshCells + static_cast<std::size_t>(column)];
}

// Invented land with class boundaries running both ways and at a slant, so
// that any shift of the grid moves some of them.
SurveyedMesh Patchwork(Survey survey, Datum datum)
{
    SurveyedMesh result = Filled(survey, datum, 0);
    constexpr std::uint8_t classes[] = {1, 2, 5, 7, 9, 10, 11, 14, 15};
    for (int row = 0; row < kMeshCells; ++row)
        for (int column = 0; column < kMeshCells; ++column)
            At(result, row, column) = classes[(row / 37 + column / 23 + (row + column) / 101) % std::size(classes)];
    return result;
}

double ChangedHectares(const LandUseChange& change)
{
    double changed = 0;
    for (std::size_t from = 0; from < change.classes.size(); ++from)
        for (std::size_t to = 0; to < change.classes.size(); ++to)
            if (from != to)
                changed += change.hectares[from * change.classes.size() + to];
    return changed;
}

TEST(LandUseChange, CellAreaIsThatOfTheEllipsoid)
{
    // PROJ's geodesic polygon area of the cell's four corners: its edges along
    // the parallels bulge by far less than a square metre at this size.
    geod_geodesic grs80;
    geod_init(&grs80, 6378137.0, 1.0 / 298.257222101);
    for (const int mesh : {3036, 5339, 6441, 6853})
        for (const int row : {0, 399, 799}) {
            const double south = (mesh / 100) / 1.5 + (kMeshCells - 1 - row) / 1200.0;
            const double west = 100.0 + mesh % 100;
            double lats[] = {south, south, south + 1 / 1200.0, south + 1 / 1200.0};
            double lons[] = {west, west + 1 / 800.0, west + 1 / 800.0, west};
            double area = 0;
            geod_polygonarea(&grs80, lats, lons, 4, &area, nullptr);
            EXPECT_NEAR(CellHectares(mesh, row), std::abs(area) / 10000.0, 1e-6) << mesh << " " << row;
        }
    // Not a flat hectare: about 1.21 ha at 20° N, 0.90 ha at 45° N.
    EXPECT_NEAR(CellHectares(3036, 400), 1.21, 0.01);
    EXPECT_NEAR(CellHectares(6853, 400), 0.90, 0.01);
}

TEST(LandUseChange, ABlockOfPaddyTurnedToBuildingsGivesExactlyItsArea)
{
    SurveyedMesh older = Filled(Survey::Of1976, Datum::Tokyo, 1);
    SurveyedMesh newer = Filled(Survey::Of1987, Datum::Tokyo, 1);
    // Rows 100..139, columns 200..229 became buildings; the older survey's
    // 河川地A (12) became 内水地 (11): the same common class, so no change.
    for (int row = 100; row < 140; ++row)
        for (int column = 200; column < 230; ++column)
            At(newer, row, column) = 7;
    At(older, 700, 700) = 12;
    At(newer, 700, 700) = 11;
    // Neither survey has data in one cell each: not compared.
    At(older, 0, 0) = 0;
    At(newer, 799, 799) = 0;

    const LandUseChange change = CompareSurveys(older, newer);
    const double south = (kMesh / 100) / 1.5;
    const double block = EllipsoidBandArea(south + 660 / 1200.0, south + 700 / 1200.0, 30 / 800.0) / 10000.0;
    EXPECT_NEAR(change.Hectares(1, 7), block, 1e-9);
    EXPECT_NEAR(ChangedHectares(change), block, 1e-9);
    EXPECT_NEAR(change.Hectares(11, 11), CellHectares(kMesh, 700), 1e-12);
    EXPECT_NEAR(change.notComparedHectares, CellHectares(kMesh, 0) + CellHectares(kMesh, 799), 1e-12);
    const double mesh = EllipsoidBandArea(south, south + 2 / 3.0, 1.0) / 10000.0;
    double total = change.notComparedHectares;
    for (const double value : change.hectares)
        total += value;
    EXPECT_NEAR(total, mesh, 1e-6);
    // Neither survey has golf courses, so the table has no place for them.
    EXPECT_EQ(change.classes, (std::vector<int>{1, 2, 5, 6, 7, 9, 10, 11, 14, 15}));
}

TEST(LandUseChange, GolfCoursesJoinOtherLandAgainstASurveyWithout)
{
    const SurveyedMesh older = Filled(Survey::Of1976, Datum::Tokyo, 10);
    const SurveyedMesh newer = Filled(Survey::Of2009, Datum::Tokyo, kGolfCourseCode);
    const LandUseChange change = CompareSurveys(older, newer);
    EXPECT_EQ(ChangedHectares(change), 0.0);
    const SurveyedMesh of1991 = Filled(Survey::Of1991, Datum::Tokyo, 10);
    EXPECT_GT(CompareSurveys(of1991, newer).Hectares(10, kGolfCourseCode), 0.0);
}

TEST(LandUseChange, RefusesMeshesThatDoNotMatch)
{
    EXPECT_THROW(CompareSurveys(Filled(Survey::Of1976, Datum::Tokyo, 1, 5339),
                                Filled(Survey::Of2009, Datum::Jgd2000, 1, 5340)),
                 Error);
    SurveyedMesh empty = Filled(Survey::Of1976, Datum::Tokyo, 1);
    empty.cells.clear();
    EXPECT_THROW(CompareSurveys(empty, Filled(Survey::Of2009, Datum::Jgd2000, 1)), Error);

    // Two surveys that share no classed cell: the southern half in one, the
    // northern half in the other.
    SurveyedMesh south = Filled(Survey::Of1976, Datum::Jgd2000, 0);
    SurveyedMesh north = Filled(Survey::Of2009, Datum::Jgd2000, 0);
    std::fill(south.cells.begin() + kCells / 2, south.cells.end(), 1);
    std::fill(north.cells.begin(), north.cells.begin() + kCells / 2, 1);
    EXPECT_THROW(CompareSurveys(south, north), Error);
    EXPECT_THROW(CompareSurveys(Filled(Survey::Of1976, Datum::Tokyo, 0), Filled(Survey::Of2009, Datum::Jgd2000, 1)),
                 Error);
    // One shared cell is enough to compare.
    north.cells[kCells / 2] = 7;
    EXPECT_GT(CompareSurveys(south, north).Hectares(1, 7), 0);
}

// JGD to Tokyo by PROJ from the datums as GDAL describes them: a Bessel datum
// with its TOWGS84, and GRS80.
struct JgdToTokyo {
    std::unique_ptr<PJ_CONTEXT, decltype(&proj_context_destroy)> context{proj_context_create(), proj_context_destroy};
    std::unique_ptr<PJ, decltype(&proj_destroy)> operation{
        proj_create_crs_to_crs(context.get(), "+proj=longlat +ellps=GRS80 +towgs84=0,0,0 +no_defs +type=crs",
                               "+proj=longlat +ellps=bessel +towgs84=-146.414,507.337,680.507 +no_defs +type=crs",
                               nullptr),
        proj_destroy};
};

// The JGD2000 edition of a Tokyo-datum survey, made by PROJ (JgdToTokyo):
// each JGD cell takes the Tokyo cell its centre falls in.
SurveyedMesh JgdEditionOf(const SurveyedMesh& tokyo)
{
    const JgdToTokyo shift;
    PJ* const operation = shift.operation.get();
    EXPECT_TRUE(operation);
    SurveyedMesh jgd = Filled(tokyo.survey, Datum::Jgd2000, 0, tokyo.mesh);
    const double north = (tokyo.mesh / 100) / 1.5 + 2 / 3.0;
    const double west = 100.0 + tokyo.mesh % 100;
    for (int row = 0; row < kMeshCells; ++row)
        for (int column = 0; column < kMeshCells; ++column) {
            const PJ_COORD jgdCentre = proj_coord(west + (column + 0.5) / 800.0, north - (row + 0.5) / 1200.0, 0, 0);
            const PJ_COORD c = proj_trans(operation, PJ_FWD, jgdCentre);
            const int r = static_cast<int>(std::floor((north - c.lp.phi) * 1200.0));
            const int k = static_cast<int>(std::floor((c.lp.lam - west) * 800.0));
            if (r >= 0 && r < kMeshCells && k >= 0 && k < kMeshCells)
                At(jgd, row, column) = At(const_cast<SurveyedMesh&>(tokyo), r, k);
        }
    return jgd;
}

TEST(LandUseChange, OneSurveyOnBothDatumsShowsNoChangeAwayFromTheEdge)
{
    const SurveyedMesh tokyo = Patchwork(Survey::Of1991, Datum::Tokyo);
    const SurveyedMesh jgd = JgdEditionOf(tokyo);

    const LandUseChange shifted = CompareSurveys(tokyo, jgd);
    EXPECT_EQ(ChangedHectares(shifted), 0.0);
    // The Tokyo grid lies about 360 m south and 240 m east of the JGD one:
    // the JGD mesh's southern rows and eastern columns have no Tokyo cell.
    EXPECT_GT(shifted.notComparedHectares, 0.0);
    EXPECT_EQ(shifted.After((kMeshCells - 1) * kMeshCells + 400), 0);
    EXPECT_EQ(shifted.After(400 * kMeshCells + kMeshCells - 1), 0);
    EXPECT_NE(shifted.After(0), 0);
    SurveyedMesh byCode = jgd;
    byCode.datum = Datum::Tokyo;  // cells taken by mesh code, as if on one grid
    const LandUseChange unshifted = CompareSurveys(tokyo, byCode);
    EXPECT_GT(ChangedHectares(unshifted), 1000.0);
    std::printf("one survey on both datums: %.2f ha changed with the shift taken out (%.2f ha not compared), "
                "%.2f ha changed by mesh code\n",
                ChangedHectares(shifted), shifted.notComparedHectares, ChangedHectares(unshifted));
}

TEST(LandUseChange, ResamplingFollowsTheDeclaredShift)
{
    // Around 133.5° E 34.3° N the Tokyo datum's grid lies about 360 m south
    // and 240 m east of JGD2000's: some four rows and two columns.
    const std::vector<std::int32_t> onJgd = ResampleMeshGrid(5133, Datum::Tokyo, Datum::Jgd2000);
    const std::int32_t centre = onJgd[400 * kMeshCells + 400];
    EXPECT_EQ(centre / kMeshCells - 400, 4);
    EXPECT_EQ(centre % kMeshCells - 400, 2);
    // The opposite way, cells are looked up north-west.
    const std::vector<std::int32_t> onTokyo = ResampleMeshGrid(5133, Datum::Jgd2011, Datum::Tokyo);
    EXPECT_EQ(onTokyo[0], kOutsideMesh);
    EXPECT_EQ(onTokyo[400 * kMeshCells + 400], (400 - 4) * kMeshCells + 400 - 2);
    // JGD2000 and JGD2011 are one grid here.
    const std::vector<std::int32_t> same = ResampleMeshGrid(5133, Datum::Jgd2000, Datum::Jgd2011);
    EXPECT_EQ(same[12345], 12345);
}

// Every cell of a mesh takes the cell of the other grid that PROJ puts its
// centre in, both ways, over meshes from the south-west to the north-east.
TEST(MeshResampling, EveryCellTakesTheCellUnderItsCentre)
{
    const JgdToTokyo shift;
    PJ* const operation = shift.operation.get();
    ASSERT_TRUE(operation);
    for (const int mesh : {3036, 5740, 6840})
        for (const bool ontoJgd : {true, false}) {
            const std::vector<std::int32_t> taken =
                ontoJgd ? ResampleMeshGrid(mesh, Datum::Tokyo, Datum::Jgd2000)
                        : ResampleMeshGrid(mesh, Datum::Jgd2011, Datum::Tokyo);
            const double north = (mesh / 100) / 1.5 + 2 / 3.0;
            const double west = 100.0 + mesh % 100;
            std::vector<double> lon(kCells), lat(kCells);
            for (std::size_t i = 0; i < kCells; ++i) {
                lon[i] = west + (static_cast<double>(i % kMeshCells) + 0.5) / 800.0;
                lat[i] = north - (static_cast<double>(i / kMeshCells) + 0.5) / 1200.0;
            }
            proj_trans_generic(operation, ontoJgd ? PJ_FWD : PJ_INV, lon.data(), sizeof(double), kCells,
                               lat.data(), sizeof(double), kCells, nullptr, 0, 0, nullptr, 0, 0);
            // Centres this near an edge may fall either way: this operation is
            // not quite the program's own pipeline.
            const auto onEdge = [](double cells) { return std::abs(cells - std::round(cells)) < 1e-4; };
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < kCells; ++i) {
                const double rows = (north - lat[i]) * 1200.0, columns = (lon[i] - west) * 800.0;
                if (onEdge(rows) || onEdge(columns))
                    continue;
                const int r = static_cast<int>(std::floor(rows));
                const int k = static_cast<int>(std::floor(columns));
                const bool inside = r >= 0 && r < kMeshCells && k >= 0 && k < kMeshCells;
                wrong += taken[i] != (inside ? r * kMeshCells + k : kOutsideMesh);
            }
            EXPECT_EQ(wrong, 0u) << mesh << (ontoJgd ? " onto JGD" : " onto Tokyo");
        }
}

// Every kind of instructions pairs every pair of bytes as the plain loop does,
// over lengths that leave every remainder of a vector, and adds up counts as
// it does to the last bit.
TEST(CellPairs, EveryKindAgreesWithThePlainLoop)
{
    PairTables tables{};
    for (std::size_t code = 0; code < 256; ++code) {
        tables.olderBase[code] = static_cast<std::uint8_t>(code < 32 ? (code * 7) % 14 * 15 : 13 * 15);
        tables.newerPlace[code] = static_cast<std::uint8_t>(code < 32 ? (code * 5) % 14 : 14);
    }
    std::vector<std::uint8_t> older(256 * 256 + 64), newer(older.size());
    for (std::size_t i = 0; i < 256 * 256; ++i) {
        older[i] = static_cast<std::uint8_t>(i >> 8);
        newer[i] = static_cast<std::uint8_t>(i);
    }
    for (const PairKind kind : {PairKind::Plain, PairKind::Avx2}) {
        if (!PairKindRuns(kind))
            continue;
        for (const std::size_t count : {older.size(), std::size_t{31}, std::size_t{33}, std::size_t{800}}) {
            std::vector<std::uint8_t> expected(count), pairs(count);
            for (std::size_t i = 0; i < count; ++i)
                expected[i] = static_cast<std::uint8_t>(tables.olderBase[older[i]] + tables.newerPlace[newer[i]]);
            PairCells(kind, tables, older.data(), newer.data(), pairs.data(), count);
            EXPECT_EQ(pairs, expected) << static_cast<int>(kind) << " " << count;
        }

        PairCounts counts{}, plainCounts{};
        for (std::size_t set = 0; set < counts.size(); ++set)
            for (std::size_t pair = 0; pair < 256; ++pair)
                counts[set][pair] = static_cast<std::uint16_t>((pair * 37 + set * 11) % 801);
        plainCounts = counts;
        std::array<double, 256> sums{}, plainSums{};
        for (std::size_t pair = 0; pair < 256; ++pair)
            sums[pair] = plainSums[pair] = 1.0 / static_cast<double>(pair + 3);
        for (const std::size_t pairs : {std::size_t{225}, std::size_t{196}}) {
            AddPairCounts(kind, counts, pairs, 1.0717, sums);
            AddPairCounts(PairKind::Plain, plainCounts, pairs, 1.0717, plainSums);
            EXPECT_EQ(sums, plainSums) << static_cast<int>(kind) << " " << pairs;
            EXPECT_EQ(counts, plainCounts) << static_cast<int>(kind) << " " << pairs;
        }
    }
}

}  // namespace
}  // namespace kasumida
