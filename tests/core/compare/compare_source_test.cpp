/*
 * Tests the path from files on disk to a change: InspectCompareSource on a subdivided-mesh zip or
 * a .lus file, then CompareSources for mesh 5339. Fixture helpers write zips in the 1976 and 2021
 * field layouts, with patterned cells over given third-level meshes. The tests check the warnings,
 * origins and areas of the resulting LandUseChange.
 */
#include "core/compare/compare_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/read/subdivided_fixture.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

using testing::SubdividedCell;

TEST(CompareSource, WhatTheReadersPassedOverComesWithTheChangeNamingItsSource)
{
    const testing::TempDir dir;
    const std::vector<std::string> thirdLevel{"4500", "4501"};
    // The same pattern of three classes goes over both third-level meshes, written in each
    // layout's own codes.
    std::vector<SubdividedCell> older = testing::PatternedCells("5339", {"1", "5", "7"}, thirdLevel);
    std::vector<SubdividedCell> newer = testing::PatternedCells("5339", {"0100", "0500", "0700"}, thirdLevel);
    // A record of another mesh, a code no survey has, and a cell given twice.
    newer.push_back({"5340450000", "0100"});
    newer.push_back({"5339450200", "ZZZZ"});
    // newer[7] is one of the patterned cells, so its cell code appears twice.
    newer.push_back({newer[7].mesh, "0700"});
    testing::WriteBytes(dir / "L03-b-76_5339_GML.zip", testing::SubdividedZip("L03-b-76_5339_GML", older, testing::k1976Fields));
    testing::WriteBytes(dir / "L03-b-21_5339-jgd2011_GML.zip",
                        testing::SubdividedZip("L03-b-21_5339-jgd2011_GML", newer, testing::k2021Fields));

    const CompareSource before = InspectCompareSource(dir / "L03-b-76_5339_GML.zip");
    const CompareSource after = InspectCompareSource(dir / "L03-b-21_5339-jgd2011_GML.zip");
    const LandUseChange change = CompareSources(before, after, 5339);
    // The three records, and the polygon of the other mesh widening the
    // shapefile's extent.
    ASSERT_EQ(change.warnings.size(), 4U) << ::testing::PrintToString(change.warnings);
    // Every warning starts with the name of the file it came from.
    for (const std::string& warning : change.warnings)
        EXPECT_TRUE(warning.starts_with("「L03-b-21_5339-jgd2011_GML.zip」：")) << warning;
    EXPECT_NE(change.warnings[0].find("5339 のものでない"), std::string::npos) << change.warnings[0];
    EXPECT_NE(change.warnings[1].find("ZZZZ"), std::string::npos) << change.warnings[1];
    EXPECT_NE(change.warnings[2].find("重なっています"), std::string::npos) << change.warnings[2];

    // Both surveys as the outputs name them.
    EXPECT_EQ(change.olderOrigin.dataCode, "L03-b-76");
    EXPECT_EQ(change.olderOrigin.year, 1976);
    EXPECT_EQ(change.olderOrigin.fileName, "L03-b-76_5339_GML.zip");
    EXPECT_EQ(change.newerOrigin.dataCode, "L03-b-21");
    EXPECT_EQ(change.newerOrigin.year, 2021);
    EXPECT_EQ(change.newerOrigin.fileName, "L03-b-21_5339-jgd2011_GML.zip");
}

TEST(CompareSource, ALusFileIsReadAsTheWindowReadsIt)
{
    const testing::TempDir dir;
    const std::vector<std::string> thirdLevel{"4500", "4501", "4510", "4511"};
    std::string lus;
    // Each line holds the mesh and third-level code, then 100 two-character class codes all set to
    // 01, and ends in CR LF.
    for (const std::string& third : thirdLevel) {
        lus += "5339" + third;
        for (int cell = 0; cell < 100; ++cell)
            lus += "01";
        lus += "\r\n";
    }
    testing::WriteBytes(dir / "kanto.lus", lus);
    testing::WriteBytes(dir / "L03-b-21_5339-jgd2011_GML.zip",
                        testing::SubdividedZip("L03-b-21_5339-jgd2011_GML",
                                               testing::PatternedCells("5339", {"0100", "0700"}, thirdLevel),
                                               testing::k2021Fields));
    const LandUseChange change = CompareSources(InspectCompareSource(dir / "kanto.lus"),
                                                InspectCompareSource(dir / "L03-b-21_5339-jgd2011_GML.zip"), 5339);
    // Class 1 of the .lus file meets both classes of the newer pattern, so both entries of the
    // table hold area.
    EXPECT_GT(change.Hectares(1, 1), 0);
    EXPECT_GT(change.Hectares(1, 7), 0);
    EXPECT_EQ(change.olderOrigin.fileName, "kanto.lus");
    // A .lus source records year 0, which the outputs treat as having no year.
    EXPECT_EQ(change.olderOrigin.year, 0);
}

}  // namespace
}  // namespace kasumida
