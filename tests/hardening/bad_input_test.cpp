#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QImage>

#include "tests/hardening/hardening_support.h"

namespace kasumida::testing {
namespace {

namespace fs = std::filesystem;

constexpr Rgb kPaddy{127, 255, 0};
constexpr Rgb kOtherLand{191, 191, 191};  // code 10
constexpr Rgb kSea{0, 0, 255};

// What a hostile file must come out as: the cells painted in a colour other
// than black, by their 10 x 10 block (digits 5 to 8) and cell index k.
struct Block {
    int d5, d6, d7, d8;
    std::function<Rgb(int k)> color;
};

std::vector<std::vector<Rgb>> Picture(const std::vector<Block>& blocks)
{
    std::vector<std::vector<Rgb>> picture(800, std::vector<Rgb>(800, kBlack));
    for (const Block& b : blocks)
        for (int k = 0; k < 100; ++k)
            picture[static_cast<std::size_t>(799 - (100 * b.d5 + 10 * b.d7 + k / 10))]
                   [static_cast<std::size_t>(100 * b.d6 + 10 * b.d8 + k % 10)] = b.color(k);
    return picture;
}

// Bytes that look like nothing: a fixed pseudo-random sequence without
// digits, so that every line it makes paints black wherever it lands, and
// without the end-of-file mark, so that every line is read.
std::string Garbage(std::size_t size)
{
    std::string bytes;
    std::uint32_t state = 12345;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        const auto b = static_cast<char>(state >> 23);
        if ((b < '0' || b > '9') && b != '\x1A')
            bytes += b;
    }
    return bytes;
}

int Count(const std::string& text, char c) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

struct HostileFile {
    const char* what;
    std::string content;
    int records;
    std::vector<Block> painted;
    std::vector<QString> meshCodes;  // as the status line shows them; empty: not checked
};

class BadInput : public WindowTest {
protected:
    // Converts the file through the window's command and checks the promise:
    // the completion box, one event point per record and one before saving,
    // the expected picture, nothing written beside the destination, the
    // window reset.
    void Convert(const HostileFile& file)
    {
        SCOPED_TRACE(file.what);
        const QString source = PathOf("hostile.lus");
        const QString destination = PathOf("map.bmp");
        ChooseFiles(source, destination);
        const QString converting = QStringLiteral("変換中... : ");
        std::vector<QString> meshCodes;
        platform.atEventPoint = [&] {
            if (!file.meshCodes.empty() && form.LabelStatus->text().startsWith(converting))
                meshCodes.push_back(form.LabelStatus->text().mid(converting.size()));
        };
        form.mnuFileItem[4]->trigger();
        platform.atEventPoint = nullptr;

        EXPECT_EQ(platform.eventPoints, file.records + 1);
        EXPECT_EQ(platform.calls,
                  (std::vector<PlatformCall>{PlainBox("変換完了", "変換作業が完了しました。\r\r変換元ファイル　" + source +
                                                                    "\r変換先ファイル　" + destination)}));
        EXPECT_EQ(meshCodes, file.meshCodes);
        EXPECT_EQ(StateOf(form), (WindowState{{}, {}, true, false}));
        EXPECT_EQ(FilesIn(dir.Path()), (std::set<fs::path>{"hostile.lus", "map.bmp"}));

        const QImage map = DecodeImage(dir / "map.bmp");
        ASSERT_EQ(map.size(), QSize(800, 800));
        const auto expected = Picture(file.painted);
        int wrong = 0;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 800; ++x)
                if (PixelOf(map, x, y) != expected[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] &&
                    ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << PixelOf(map, x, y) << ", expected "
                                  << expected[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        EXPECT_EQ(wrong, 0);
        fs::remove(dir / "map.bmp");
    }
};

TEST_F(BadInput, HostileFilesConvertToExactlyWhatTheRulesSay)
{
    const std::string paddyRecord = "53394501" + RepeatField("01", 100);
    const std::string garbage = Garbage(100000);
    const std::string nuls("\0\0\0\0", 4);
    const std::string tinyLines = RepeatField("\r\n", 1000000) + RepeatField("\r", 1000000);

    const HostileFile files[] = {
        {"binary garbage, then one record", garbage + "\r" + paddyRecord, Count(garbage, '\r') + 2,
         {{4, 5, 0, 1, [](int) { return kPaddy; }}},
         {}},
        // A NUL is no digit: as a placement digit it reads 0, and it ends the
        // number of a cell field.
        {"NUL bytes",
         "5339" + nuls + RepeatField("01", 100) + "\r\n" + "53394501" + RepeatField(std::string("\0" "1" "1\0", 4), 50),
         2,
         {{0, 0, 0, 0, [](int) { return kPaddy; }},
          {4, 5, 0, 1, [](int k) { return k % 2 == 0 ? kBlack : kPaddy; }}},
         {"5339" + QString(4, QChar(0)), "53394501"}},
        {"two million tiny lines, then one record", tinyLines + "53394501" + RepeatField("15", 100), 2000001,
         {{4, 5, 0, 1, [](int) { return kSea; }}},
         {}},
        // "ア" in Shift_JIS is one character: the fields after it start one
        // byte later, so "01 01 … 5" reads as "10 10 … 15".
        {"Shift_JIS text in the mesh code and the fields",
         "\x83\x41" "3394501" "\x83\x41" + RepeatField("01", 99) + "5\r\n",
         1,
         {{4, 5, 0, 1, [](int k) { return k == 0 ? kBlack : k == 99 ? kSea : kOtherLand; }}},
         {QStringLiteral("ア3394501")}},
        // UTF-8 "あ" (E3 81 82) reads as a double-byte character E3 81 and a
        // lone 82: two characters, so "あ1" + "01 01 …" reads as "?? 10 10 …".
        {"UTF-8 text in the fields", "53394501" "\xE3\x81\x82" "1" + RepeatField("01", 99) + "\r\n", 1,
         {{4, 5, 0, 1, [](int k) { return k == 0 ? kBlack : kOtherLand; }}},
         {}},
        {"line feeds alone end the lines of a file without carriage returns",
         paddyRecord + "\n" + "53394502" + RepeatField("15", 100) + "\n" + "\n", 3,
         {{4, 5, 0, 1, [](int) { return kPaddy; }}, {4, 5, 0, 2, [](int) { return kSea; }}},
         {"53394501", "53394502", "        "}},
        // Nothing after the mark is read: not the record, not the garbage.
        {"the end-of-file mark", paddyRecord + "\r\n" + "\x1A" + "53394502" + RepeatField("15", 100) + garbage, 1,
         {{4, 5, 0, 1, [](int) { return kPaddy; }}},
         {"53394501"}},
    };
    for (const HostileFile& file : files) {
        WriteBytes(dir / "hostile.lus", file.content);
        Convert(file);
    }
}

// A gigabyte in one line: only its first 210 characters count, memory stays
// flat, and the conversion ends.
TEST_F(BadInput, AGigabyteWithoutLineBreaks)
{
    const fs::path source = dir / "hostile.lus";
    WriteBytes(source, "53394501" + RepeatField("01", 100) + "  ");
    // Sparse: the rest of the gigabyte is NUL bytes that take no disk space.
    fs::resize_file(source, std::uintmax_t{1} << 30);

    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    Convert({"1 GiB without a line break", {}, 1, {{4, 5, 0, 1, [](int) { return kPaddy; }}}, {}});
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak memory grew by more than 64 MiB (in KiB)";
}

}  // namespace
}  // namespace kasumida::testing
