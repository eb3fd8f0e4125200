// The picture beside the areas table: a stacked bar per survey.

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/compare/change_outputs.h"
#include "core/regions/class_areas.h"

namespace kasumida {
namespace {

// The layout in pixels. Bars stand on one baseline at one scale, so that the
// surveys' totals and each class's share compare by eye.
constexpr int kMargin = 24;
// Room above the chart for the title line at kMargin + 20 and the meshes line at kMargin + 44.
constexpr int kTitleHeight = 56;
constexpr int kBarWidth = 96;
constexpr int kBarGap = 72;
constexpr int kChartHeight = 420;
// Room under the baseline for the data code at +20 and the year at +38.
constexpr int kLabelsBelow = 52;
constexpr int kLegendWidth = 220;
constexpr int kSwatch = 16;
// Legend rows stand 24 px apart. When classes × 24 exceeds kChartHeight, the picture grows to fit
// the legend.
constexpr int kLegendStep = 24;
// A segment lower than this carries its hectares only in its tool tip.
constexpr double kLabelledHeight = 15;

// Fonts that show Japanese on Linux, Windows and macOS, then whatever sans
// serif the viewer has.
constexpr const char* kFonts =
    "'IPAexGothic', 'IPAGothic', 'Noto Sans CJK JP', 'Yu Gothic', 'Meiryo', 'Hiragino Sans', sans-serif";

// Escapes the characters that would start markup or end a double-quoted attribute. Every attribute
// here is double-quoted, so apostrophes are left as they are.
std::string Escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// One decimal for coordinates and sizes, e.g. 12.345 gives "12.3".
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Hectares with thousands apart, as tables print them: "12,345.67".
std::string Hectares(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string digits(text);
    const std::size_t point = digits.find('.');
    const std::size_t first = digits.front() == '-' ? 1 : 0;
    // Inserts go to the left of `at`, so earlier positions stay valid. For "-1234567.89": point 8
    // and first 1, so a comma goes at 5 and then at 2, giving "-1,234,567.89".
    for (std::size_t at = point; at > first + 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string Color(Rgb color)
{
    // "#" plus six hex digits plus the terminator fill exactly eight bytes when each channel is
    // below 256.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", color.r, color.g, color.b);
    return text;
}

// Dark text on light colours, light text on dark ones.
const char* TextColorOn(Rgb color)
{
    // Luma weights on a 0–255 scale. Pure blue (0,0,255) gives about 29, so its text is white;
    // yellow (255,255,0) gives about 226, so its text is black.
    const double luminance = 0.299 * color.r + 0.587 * color.g + 0.114 * color.b;
    return luminance < 110 ? "#ffffff" : "#000000";
}

// `y` is the text's baseline. Only the text is escaped; the anchor and colour are written as
// given.
std::string Text(double x, double y, std::string_view text, const char* anchor, int size, const char* color = "#000000")
{
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\" font-size=\"" +
           std::to_string(size) + "\" fill=\"" + color + "\">" + Escaped(text) + "</text>\n";
}

}  // namespace

std::string AreasChartSvg(const AreasTable& table)
{
    // Only rows with mesh 0 are drawn: the total rows MakeAreasTable puts after each survey's
    // meshes.
    std::vector<const AreasTable::Row*> totals;
    for (const AreasTable::Row& row : table.rows)
        if (row.mesh == 0)
            totals.push_back(&row);
    double highest = 0;
    for (const AreasTable::Row* row : totals)
        highest = std::max(highest, row->total);
    // Pixels per hectare, so the tallest total fills kChartHeight. With no rows, or all totals 0,
    // the scale is 0 and every segment is skipped at `tall <= 0`.
    const double scale = highest > 0 ? kChartHeight / highest : 0;

    const int bars = static_cast<int>(totals.size());
    // Room is kept for at least one bar, so an empty table still gives a picture with its legend.
    const int chartWidth = std::max(1, bars) * (kBarWidth + kBarGap);
    const int legendHeight = static_cast<int>(table.classes.size()) * kLegendStep;
    const int width = kMargin + chartWidth + kLegendWidth + kMargin;
    // The height takes the taller of the chart and the legend.
    const int height = kMargin + kTitleHeight + std::max(kChartHeight, legendHeight) + kLabelsBelow + kMargin;
    const double baseline = kMargin + kTitleHeight + kChartHeight;
    const auto& classes = CommonClassification();

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                      std::to_string(width) + " " + std::to_string(height) + "\" font-family=\"" + kFonts + "\">\n";
    svg += "<title>土地利用の面積（ha）</title>\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" fill=\"#ffffff\"/>\n";
    svg += Text(kMargin, kMargin + 20, "土地利用の面積（ha）", "start", 20);
    svg += Text(kMargin, kMargin + 44, MeshesText(table.meshes), "start", 14);

    for (int b = 0; b < bars; ++b) {
        const AreasTable::Row& row = *totals[static_cast<std::size_t>(b)];
        // Each bar is centred in its slot of kBarWidth + kBarGap, with half a gap on either side;
        // e.g. bar 1 starts at 24 + 36 + 168 = 228.
        const double x = kMargin + kBarGap / 2.0 + b * (kBarWidth + kBarGap);
        const double middle = x + kBarWidth / 2.0;
        double top = baseline;
        // The first class at the foot, as the legend lists them from the foot up.
        for (std::size_t k = 0; k < table.classes.size(); ++k) {
            // row.hectares lines up with table.classes, as MakeAreasTable builds it.
            const double value = row.hectares[k];
            const double tall = value * scale;
            if (tall <= 0)
                continue;
            // `top` climbs as segments stack. After the loop it is the bar's top, where the total
            // is written 8 px above.
            top -= tall;
            const Rgb color = classes.colors[static_cast<std::size_t>(table.classes[k])];
            const std::string_view name = classes.names[static_cast<std::size_t>(table.classes[k])];
            svg += "<rect x=\"" + Number(x) + "\" y=\"" + Number(top) + "\" width=\"" + std::to_string(kBarWidth) +
                   "\" height=\"" + Number(tall) + "\" fill=\"" + Color(color) +
                   "\" stroke=\"#404040\" stroke-width=\"0.5\"><title>" + Escaped(name) + " " + Hectares(value) +
                   " ha</title></rect>\n";
            // The +4 roughly centres the 11 px figure in its segment.
            if (tall >= kLabelledHeight)
                svg += Text(middle, top + tall / 2 + 4, Hectares(value), "middle", 11, TextColorOn(color));
        }
        svg += Text(middle, top - 8, Hectares(row.total) + " ha", "middle", 12);
        svg += Text(middle, baseline + 20, row.dataCode, "middle", 13);
        // A year of 0 means the year is unknown.
        svg += Text(middle, baseline + 38, row.year != 0 ? std::to_string(row.year) + "年" : "年は不明", "middle", 13);
    }
    // The baseline spans only the bars' area, not the legend.
    svg += "<line x1=\"" + std::to_string(kMargin) + "\" y1=\"" + Number(baseline) + "\" x2=\"" +
           std::to_string(kMargin + chartWidth) + "\" y2=\"" + Number(baseline) +
           "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";

    // The legend from the top down in the stack's order from the top down.
    const int legendX = kMargin + chartWidth + 16;
    int y = kMargin + kTitleHeight;
    // `k-- > 0` runs from the last class down to index 0 without wrapping the unsigned index. The
    // last class sits at the stack's top, so the legend's first row matches it.
    for (std::size_t k = table.classes.size(); k-- > 0;) {
        const int code = table.classes[k];
        svg += "<rect x=\"" + std::to_string(legendX) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(kSwatch) + "\" height=\"" + std::to_string(kSwatch) + "\" fill=\"" +
               Color(classes.colors[static_cast<std::size_t>(code)]) + "\" stroke=\"#404040\" stroke-width=\"0.5\"/>\n";
        // The text's baseline at y + 13 lines up with the 16 px swatch.
        svg += Text(legendX + kSwatch + 8, y + kSwatch - 3, classes.names[static_cast<std::size_t>(code)], "start", 13);
        y += kLegendStep;
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace kasumida
