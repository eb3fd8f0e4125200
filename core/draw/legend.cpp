#include "core/draw/legend.h"

#include <algorithm>

#include "core/draw/text.h"

namespace kasumida {

namespace {

// The window's legend: the title at (50, 15), entry n's swatch from
// y = 25 + 20 n, its name 4 pixels lower at x = 50.
constexpr int kTitleX = 50;
constexpr int kTitleY = 15;
constexpr int kSwatchX = 20;
constexpr int kSwatchSize = 20;
constexpr int kNameX = 50;
constexpr int kNameDrop = 4;
// Below its last swatch and right of its names the window's legend leaves
// this much white.
constexpr int kMargin = 15;

// A heading takes one line of entries' height below the title, and the
// entries move down by as much.
constexpr int kLineStep = 20;

int EntryTop(int n) { return 25 + 20 * n; }

int HeadingLines(std::string_view heading) { return heading.empty() ? 0 : 1; }

void DrawEntry(RasterSurface& surface, int n, Rgb color, std::string_view name, int drop = 0)
{
    const int y = EntryTop(n) + drop;
    surface.FillBox(kSwatchX, y, kSwatchSize, kSwatchSize, color);
    surface.OutlineBox(kSwatchX, y, kSwatchSize, kSwatchSize);
    surface.CurrentX = kNameX;
    surface.CurrentY = y + kNameDrop;
    surface.Print(name);
}

void DrawTitle(RasterSurface& surface)
{
    surface.Clear();
    surface.CurrentX = kTitleX;
    surface.CurrentY = kTitleY;
    surface.Print("凡 例");
}

bool HasEntry(const LandUseClass& c) { return c.code != 0; }

}  // namespace

JobOutcome DrawLegend(RasterSurface& surface, const LandUseColorTable& colors, const LegendProgress& progress)
{
    DrawTitle(surface);
    const auto entries = LegendEntries();
    auto entry = entries.begin();
    int n = 1;
    for (int code = 1; code <= 15; ++code) {
        if (progress() == JobControl::Stop)
            return JobOutcome::Stopped;
        // The unnamed codes share a colour with a named one and get no entry.
        if (entry == entries.end() || entry->code != code)
            continue;
        DrawEntry(surface, n, colors[static_cast<std::size_t>(code)], entry->name);
        ++entry;
        ++n;
    }
    return JobOutcome::Completed;
}

JobOutcome DrawLegend(RasterSurface& surface, const Classification& classification, std::string_view heading,
                      const LegendProgress& progress)
{
    DrawTitle(surface);
    const int drop = kLineStep * HeadingLines(heading);
    if (!heading.empty()) {
        surface.CurrentX = kSwatchX;
        surface.CurrentY = kTitleY + kLineStep;
        surface.Print(heading);
    }
    int n = 1;
    for (const LandUseClass& c : classification.classes) {
        if (!HasEntry(c))
            continue;
        if (progress() == JobControl::Stop)
            return JobOutcome::Stopped;
        DrawEntry(surface, n, c.color, c.name, drop);
        ++n;
    }
    return JobOutcome::Completed;
}

LegendExtent LegendSize(const Classification& classification, std::string_view heading)
{
    int entries = 0;
    int widest = kNameX + TextWidth("凡 例");
    if (!heading.empty())
        widest = std::max(widest, kSwatchX + TextWidth(heading));
    for (const LandUseClass& c : classification.classes)
        if (HasEntry(c)) {
            ++entries;
            widest = std::max(widest, kNameX + TextWidth(c.name));
        }
    return {std::max(kLegendWidth, widest + kMargin),
            std::max(kLegendHeight, EntryTop(entries) + kLineStep * HeadingLines(heading) + kSwatchSize + kMargin)};
}

std::string LegendHeading(std::string_view dataCode)
{
    std::string heading(dataCode);
    if (const std::optional<int> year = SurveyYear(dataCode))
        heading += "（" + std::to_string(*year) + "年）";
    return heading;
}

}  // namespace kasumida
