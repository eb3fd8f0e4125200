/*
 * Checks how file errors are turned into Japanese messages. DescribeFileError is called with a
 * fixed path and action, and the cause after its carriage return is compared in one of two ways.
 * Known errno values are checked against a table of causes; any other number must get a general
 * text that puts the system's strerror message in brackets. A last test builds symbolic link loops
 * in a temporary folder. It checks that the same loop cause reaches the user both when saving a
 * bitmap and when rendering a land use source, and that no file gets created.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "core/draw/land_use_map.h"
#include "core/draw/raster_surface.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The cause: the second line of a description.
std::string CauseOf(int errorNumber)
{
    // The description is two lines split by a carriage return: the first names the file and the
    // action, the second the cause. If no carriage return were found, find returns npos, npos + 1
    // wraps to 0, and the whole text would come back.
    const std::string description = DescribeFileError("/maps/map.bmp", FileAction::Save, errorNumber);
    return description.substr(description.find('\r') + 1);
}

std::string General(int errorNumber)
{
    // The expected fallback: a fixed Japanese sentence with the system's own message inside
    // full-width brackets.
    return "予期しないエラーが発生しました（" + std::string(std::strerror(errorNumber)) + "）。";
}

TEST(ErrorDescription, ErrorsAUserCanMeetHaveAJapaneseCauseOfTheirOwn)
{
    // Different errno values may share a cause, as ENOSPC and EFBIG do, so each value gets its own
    // row.
    const struct {
        int errorNumber;
        const char* cause;
    } cases[] = {
        {ENOENT, "フォルダまたはファイルが見つかりません。"},
        {EACCES, "アクセスが拒否されました。"},
        {ENOSPC, "ディスクの空き容量が足りません。"},
        {EFBIG, "ディスクの空き容量が足りません。"},
        {EROFS, "読み取り専用の場所には書き込めません。"},
        {ELOOP, "シンボリックリンクが循環しているか、たどる段数が多すぎます。"},
        {EMFILE, "開いているファイルが多すぎます。ほかのプログラムを終了してから、もう一度実行してください。"},
        {ENFILE, "開いているファイルが多すぎます。ほかのプログラムを終了してから、もう一度実行してください。"},
        {EIO, "ディスクの読み書き中にエラーが発生しました。"},
        {EBUSY, "ファイルがほかのプログラムで使用中です。"},
        {ETXTBSY, "ファイルがほかのプログラムで使用中です。"},
        {EEXIST, "同じ名前のファイルがすでにあります。"},
        {EINVAL, "この場所では使えないファイル名か、この場所では行えない操作です。"},
        {ENXIO, "装置が見つからないか、使える状態になっていません。"},
        {ENODEV, "装置が見つからないか、使える状態になっていません。"},
        {EAGAIN, "ファイルは一時的に使えません。しばらくしてから、もう一度実行してください。"},
        {EXDEV, "別のドライブをまたぐ操作はできません。"},
        {ENOMEM, "メモリが足りません。"},
        {EMLINK, "リンクまたはフォルダの数が上限に達しています。"},
        {EOVERFLOW, "ファイルが大きすぎて扱えません。"},
        {ENOTSUP, "この場所では、この操作は行えません。"},
        {ESTALE, "ファイルがほかの場所で入れ替えられたため、見失いました。もう一度実行してください。"},
        {ETIMEDOUT, "ネットワーク上の場所に接続できません。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CauseOf(c.errorNumber), c.cause) << std::strerror(c.errorNumber);
}

TEST(ErrorDescription, AnyOtherErrorIsDescribedInJapaneseWithTheSystemsNameInBrackets)
{
    EXPECT_EQ(CauseOf(EDOM), General(EDOM));
    // 12345 is no errno value, yet it must still get the general text.
    EXPECT_EQ(CauseOf(12345), General(12345));
    // Each number in this range has either a cause of its own or the general text; the checks
    // below hold in both cases.
    for (int errorNumber = 1; errorNumber < 134; ++errorNumber) {
        const std::string cause = CauseOf(errorNumber);
        // The system's text never stands alone, and never first.
        EXPECT_NE(cause, std::strerror(errorNumber)) << errorNumber;
        // A first byte of 0x80 or more starts a multi-byte UTF-8 sequence, so the cause begins
        // with Japanese text rather than with the system's ASCII message.
        EXPECT_GE(static_cast<unsigned char>(cause.front()), 0x80) << cause;
        // A full-width opening bracket marks the general text, which must then match General
        // exactly; none of the causes in the table above contains one.
        if (cause.find("（") != std::string::npos) {
            EXPECT_EQ(cause, General(errorNumber));
        }
    }
}

TEST(ErrorDescription, ALoopOfLinksIsDescribedInJapanese)
{
    TempDir dir;
    for (const char* kind : {".bmp", ".lus"}) {
        // a.bmp and b.bmp point at each other, as do a.lus and b.lus, so following either link
        // never reaches a file.
        fs::create_symlink(std::string("b") + kind, dir / (std::string("a") + kind));
        fs::create_symlink(std::string("a") + kind, dir / (std::string("b") + kind));
    }
    // A link to itself, used as a folder in the second case.
    fs::create_symlink("loop", dir / "loop");
    const std::string loop = "\rシンボリックリンクが循環しているか、たどる段数が多すぎます。";
    // A zeroed colour table is enough, because the source is never opened.
    LandUseColorTable colors{};
    RasterSurface surface(kMapSize, kMapSize, kBlack);
    const struct {
        const char* what;
        fs::path path;
        const char* verb;
        std::function<void(const fs::path&)> use;
    } cases[] = {
        {"saving through a loop", dir / "a.bmp", "」を保存できません。", [&](const fs::path& p) { surface.SaveBitmap(p); }},
        {"saving into a folder that is a loop", dir / "loop" / "map.bmp", "」を保存できません。",
         [&](const fs::path& p) { surface.SaveBitmap(p); }},
        {"converting a source", dir / "a.lus", "」を開けません。",
         [&](const fs::path& p) { RenderLandUseMap(p, surface, colors, [](std::string_view) { return JobControl::Continue; }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        // Each use is expected to throw; if one returns normally, message stays empty and the
        // comparison below fails.
        try {
            c.use(c.path);
        } catch (const Error& error) {
            message = error.what();
        }
        // Saving and opening use different wording after the file name, but the same loop cause
        // follows the carriage return.
        EXPECT_EQ(message, "ファイル「" + PathText(c.path) + c.verb + loop);
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path()))
        ++entries;
    // Five entries are exactly the five links; a sixth would mean a failed save or conversion left
    // a file behind.
    EXPECT_EQ(entries, 5) << "a file was created";
}

}  // namespace
}  // namespace kasumida
