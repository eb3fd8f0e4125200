#pragma once

#include <string_view>

#include "core/model/land_use_colors.h"

namespace kasumida {

class RasterSurface;

// Pixel height of the surface font: 13.5 points at 96 dpi.
inline constexpr int kTextPixelSize = 18;

// Draws UTF-8 text with the top-left of the first character cell at (x, y),
// blending anti-aliased glyphs in color over the surface. The font is the one
// fontconfig prefers for Japanese sans-serif text, loaded on first use.
// Throws Error when no Japanese-capable font is installed.
void DrawText(RasterSurface& surface, int x, int y, std::string_view text, Rgb color);

// How far DrawText moves the pen across text: its width in pixels.
int TextWidth(std::string_view text);

}  // namespace kasumida
