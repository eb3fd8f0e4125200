// Runs with fontconfig pointed at a configuration without any font.
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/raster_surface.h"

namespace kasumida {
namespace {

TEST(TextWithoutFonts, SaysWhatToInstall)
{
    RasterSurface surface(100, 30, kWhite);
    try {
        surface.Print("凡 例");
        FAIL() << "text was drawn without a font";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "日本語を表示できるフォントが見つかりません。\r"
                  "日本語フォント（例: Debian のパッケージ fonts-ipaexfont-gothic）をインストールしてください。");
    }
    for (const Rgb pixel : surface.Pixels())
        ASSERT_EQ(pixel, kWhite);
}

}  // namespace
}  // namespace kasumida
