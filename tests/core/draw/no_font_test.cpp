// Runs with fontconfig pointed at a configuration without any font.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/draw/raster_surface.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;

const char* const kNoFont =
    "日本語を表示できるフォントが見つかりません。\r"
    "日本語フォント（例: Debian のパッケージ fonts-ipaexfont-gothic）をインストールしてください。";

// Prints and returns the failure's text, or nothing when the text was drawn.
std::string PrintFails(RasterSurface& surface)
{
    try {
        surface.Print("凡 例");
    } catch (const Error& error) {
        return error.what();
    }
    return {};
}

bool AllWhite(const RasterSurface& surface)
{
    for (const Rgb pixel : surface.Pixels())
        if (pixel != kWhite)
            return false;
    return true;
}

// The folder the Japanese font the project depends on was installed in.
fs::path JapaneseFontFolder()
{
    for (const auto& entry : fs::recursive_directory_iterator("/usr/share/fonts"))
        if (entry.path().filename() == "ipaexg.ttf")
            return entry.path().parent_path();
    return {};
}

TEST(TextWithoutFonts, SaysWhatToInstall)
{
    RasterSurface surface(100, 30, kWhite);
    EXPECT_EQ(PrintFails(surface), kNoFont);
    EXPECT_EQ(PrintFails(surface), kNoFont);  // looking again finds nothing either
    EXPECT_TRUE(AllWhite(surface));
}

TEST(TextWithoutFonts, FindsAFontInstalledWhileRunning)
{
    RasterSurface surface(100, 30, kWhite);
    ASSERT_EQ(PrintFails(surface), kNoFont);

    // The user installs a Japanese font, as the message asks, and tries again
    // without restarting.
    const fs::path fonts = JapaneseFontFolder();
    ASSERT_FALSE(fonts.empty()) << "fonts-ipaexfont-gothic is not installed";
    testing::TempDir dir;
    testing::WriteBytes(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" + fonts.string() +
                                                "</dir>\n  <cachedir>" + (dir / "cache").string() +
                                                "</cachedir>\n</fontconfig>\n");
    ASSERT_EQ(::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1), 0);

    EXPECT_EQ(PrintFails(surface), "");
    EXPECT_FALSE(AllWhite(surface));
}

}  // namespace
}  // namespace kasumida
