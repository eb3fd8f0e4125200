/*
 * Finds a Japanese-capable sans-serif font through fontconfig and loads it with FreeType at
 * kTextPixelSize. The font is kept in one process-wide face that DrawText and TextWidth share.
 * Both functions walk the UTF-8 text one code point at a time and move by each glyph's advance.
 * DrawText also blends each glyph's grey-scale coverage over the surface pixels. A failed font
 * search is retried on the next call with a freshly loaded configuration, and each call throws
 * Error with the install message until a font is found.
 */
#include "core/draw/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string>

#include "core/error.h"
#include "core/draw/raster_surface.h"

namespace kasumida {

namespace {

// The \r separates the two lines of the message, following Error's line convention.
const char* const kNoFont =
    "日本語を表示できるフォントが見つかりません。\r"
    "日本語フォント（例: Debian のパッケージ fonts-ipaexfont-gothic）をインストールしてください。";

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

// The file of the font that config (the current configuration when null)
// likes best for Japanese sans-serif text, or an empty string when the best
// match cannot show Japanese.
std::string FindJapaneseFont(FcConfig* config)
{
    // The configuration's and the default substitutions fill in the request before matching, so
    // FcFontMatch compares complete patterns.
    Pattern request(FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja")));
    if (!request)
        return {};
    FcConfigSubstitute(config, request.get(), FcMatchPattern);
    FcDefaultSubstitute(request.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(config, request.get(), &result));
    if (!match)
        return {};

    // fontconfig always answers with something; make sure it speaks Japanese.
    FcLangSet* languages = nullptr;
    // A match whose language set lacks ja, or that declares no language set, counts as no font.
    if (FcPatternGetLangSet(match.get(), FC_LANG, 0, &languages) != FcResultMatch ||
        FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangEqual)
        return {};
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch)
        return {};
    // Copied into a std::string while match still owns the file name.
    return reinterpret_cast<const char*>(file);
}

// The first look asks the configuration the whole process shares. A look
// after a failure reads the configuration and the font folders afresh, into
// a configuration of its own: the user may have installed a font since, as
// the failure message asked, and the window toolkit's fonts stay as they are.
enum class Look { Shared, Afresh };

std::string LookForJapaneseFont(Look look)
{
    if (look == Look::Shared)
        return FcInit() ? FindJapaneseFont(nullptr) : std::string();
    // The fresh configuration is destroyed on return; only the file name outlives it.
    const Config fresh(FcInitLoadConfigAndFonts());
    return fresh ? FindJapaneseFont(fresh.get()) : std::string();
}

class Font {
public:
    explicit Font(Look look)
    {
        const std::string file = LookForJapaneseFont(look);
        if (file.empty())
            return;
        // Any step that fails leaves face_ null, which SharedFace treats as no font; a library
        // that was created is still released by the destructor.
        if (FT_Init_FreeType(&library_) != 0)
            return;
        if (FT_New_Face(library_, file.c_str(), 0, &face_) != 0 ||
            FT_Set_Pixel_Sizes(face_, 0, kTextPixelSize) != 0) {
            face_ = nullptr;
            return;
        }
    }
    ~Font()
    {
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    FT_Face Face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// Loaded once found; until then every text looks again.
FT_Face SharedFace()
{
    // Static, so a face found once is reused for the rest of the process.
    static std::unique_ptr<Font> font;
    // On the first call there is no Font yet, so the shared configuration is asked. After a
    // failure, the faceless Font is replaced by one built from a fresh look.
    if (!font || !font->Face())
        font = std::make_unique<Font>(font ? Look::Afresh : Look::Shared);
    if (!font->Face())
        throw Error(kNoFont);
    return font->Face();
}

// Decodes one code point and advances text past it; text must not be empty. A bad lead byte, a
// truncated sequence or a non-continuation byte consumes one byte and yields U+FFFD, so callers'
// loops always move on. For example, lead 0xC3 then 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
char32_t NextCodePoint(std::string_view& text)
{
    constexpr char32_t kReplacement = 0xFFFD;
    const auto lead = static_cast<unsigned char>(text[0]);
    int length = 1;
    char32_t value = lead;
    if (lead < 0x80) {
        length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        text.remove_prefix(1);
        return kReplacement;
    }
    if (text.size() < static_cast<std::size_t>(length)) {
        text.remove_prefix(1);
        return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if ((next & 0xC0u) != 0x80u) {
            text.remove_prefix(1);
            return kReplacement;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    text.remove_prefix(static_cast<std::size_t>(length));
    return value;
}

std::uint8_t Blend(std::uint8_t over, std::uint8_t under, unsigned coverage)
{
    // Weighted average with rounding, for coverage from 0 to 255: over 255 on under 0 at coverage
    // 128 gives (32640 + 127) / 255 = 128.
    return static_cast<std::uint8_t>((over * coverage + under * (255u - coverage) + 127u) / 255u);
}

}  // namespace

void DrawText(RasterSurface& surface, int x, int y, std::string_view text, Rgb color)
{
    FT_Face face = SharedFace();
    // FreeType metrics are 26.6 fixed point, so >> 6 gives whole pixels; the baseline lies one
    // ascender below the given top.
    const int baseline = y + static_cast<int>(face->size->metrics.ascender >> 6);
    int pen = x;
    while (!text.empty()) {
        const char32_t codePoint = NextCodePoint(text);
        // A character the face cannot load is skipped without moving the pen.
        if (FT_Load_Char(face, codePoint, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
            continue;
        const FT_GlyphSlot glyph = face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        // Only grey-scale bitmaps are painted; glyphs in other modes still advance the pen.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const unsigned char* coverage = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
                // bitmap_top is the glyph's height above the baseline, so bitmap row 0 lands at
                // baseline - bitmap_top.
                const int py = baseline - glyph->bitmap_top + static_cast<int>(row);
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    // Scales coverage to 0..255 whatever the bitmap's number of grey levels; with
                    // 256 levels the value is unchanged.
                    const unsigned alpha = coverage[column] * 255u / (bitmap.num_grays - 1u);
                    const int px = pen + glyph->bitmap_left + static_cast<int>(column);
                    // Bounds are checked here because Pixel reads without checking them.
                    if (alpha == 0 || px < 0 || py < 0 || px >= surface.Width() || py >= surface.Height())
                        continue;
                    const Rgb under = surface.Pixel(px, py);
                    surface.SetPixel(px, py, {Blend(color.r, under.r, alpha), Blend(color.g, under.g, alpha),
                                              Blend(color.b, under.b, alpha)});
                }
            }
        }
        pen += static_cast<int>(glyph->advance.x >> 6);
    }
}

int TextWidth(std::string_view text)
{
    FT_Face face = SharedFace();
    int width = 0;
    // Loads without rendering, since only the advance is needed. Unloadable characters add
    // nothing, matching DrawText, which skips them without moving the pen.
    while (!text.empty())
        if (FT_Load_Char(face, NextCodePoint(text), FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0)
            width += static_cast<int>(face->glyph->advance.x >> 6);
    return width;
}

}  // namespace kasumida
