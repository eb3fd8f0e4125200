#include "core/draw/legend.h"

namespace kasumida {

JobOutcome DrawLegend(RasterSurface& surface, const LandUseColorTable& colors, const LegendProgress& progress)
{
    surface.Clear();
    surface.CurrentX = 50;
    surface.CurrentY = 15;
    surface.Print("凡 例");

    const auto entries = LegendEntries();
    auto entry = entries.begin();
    int n = 1;
    for (int code = 1; code <= 15; ++code) {
        if (progress() == JobControl::Stop)
            return JobOutcome::Stopped;
        // The unnamed codes share a colour with a named one and get no entry.
        if (entry == entries.end() || entry->code != code)
            continue;
        const int y = 25 + 20 * n;
        surface.FillBox(20, y, 20, 20, colors[static_cast<std::size_t>(code)]);
        surface.OutlineBox(20, y, 20, 20);
        surface.CurrentX = 50;
        surface.CurrentY = y + 4;
        surface.Print(entry->name);
        ++entry;
        ++n;
    }
    return JobOutcome::Completed;
}

}  // namespace kasumida
