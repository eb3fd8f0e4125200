// The committed sample data file: well-formed records that cover the whole
// first-level mesh and show every kind of land a newcomer expects to see.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "core/model/land_use_colors.h"
#include "core/draw/land_use_map.h"
#include "core/read/lus/lus_record.h"
#include "core/draw/raster_surface.h"

namespace kasumida {
namespace {

std::string ReadSample()
{
    std::ifstream file(KASUMIDA_SAMPLE, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(Sample, HoldsOneFixedWidthRecordPerThirdLevelMeshInCodeOrder)
{
    const std::string data = ReadSample();
    constexpr std::size_t kLine = kRecordLength + 2;
    ASSERT_EQ(data.size(), 6400 * kLine);

    std::string previous;
    for (std::size_t i = 0; i < 6400; ++i) {
        const std::string line = data.substr(i * kLine, kLine);
        ASSERT_EQ(line.substr(kRecordLength), "\r\n") << "record " << i;
        ASSERT_EQ(line.find_first_not_of("0123456789"), std::size_t{kRecordLength}) << "record " << i;
        const std::string code = line.substr(0, 8);
        EXPECT_EQ(code.substr(0, 4), data.substr(0, 4)) << "one first-level mesh, record " << i;
        EXPECT_LE(code[4], '7');
        EXPECT_LE(code[5], '7');
        EXPECT_GT(code, previous) << "record " << i;
        previous = code;
    }
}

TEST(Sample, PaintsEveryPixelWithTheLandAMapShouldShow)
{
    LandUseColorTable colors;
    InitLandUseColors(colors);
    RasterSurface map(kMapSize, kMapSize, kBlack);
    std::set<std::string> meshes;
    RenderLandUseMap(KASUMIDA_SAMPLE, map, colors, [&](std::string_view code) {
        meshes.emplace(code);
        return JobControl::Continue;
    });
    EXPECT_EQ(meshes.size(), 6400u);

    std::map<int, int> share;  // code -> pixels
    for (int code = 1; code <= 15; ++code)
        share[code] = 0;
    for (const Rgb pixel : map.Pixels()) {
        ASSERT_NE(pixel, kBlack) << "a cell without a land-use class";
        for (int code = 15; code >= 1; --code)
            if (colors[static_cast<std::size_t>(code)] == pixel) {
                ++share[code];
                break;
            }
    }
    // Codes that share a colour are counted under the highest code.
    const int total = kMapSize * kMapSize;
    EXPECT_GT(share[15], total / 5) << "sea";
    EXPECT_LT(share[15], total * 3 / 5) << "sea";
    EXPECT_GT(share[5], total / 5) << "forest";
    for (const int code : {1, 2, 3, 4, 9, 13, 14})
        EXPECT_GT(share[code], total / 1000) << "code " << code;
    EXPECT_GT(share[8], total / 100) << "towns";
}

}  // namespace
}  // namespace kasumida
