/*
 * Paints a land-use map by streaming records from a byte source through a line sink. Each record
 * is placed as a 10 by 10 block of cells, and its class codes are looked up in the colour table.
 * The part of the block that lies on the surface is copied into the surface rows, north up. The
 * progress callback sees each record's mesh code text first and can stop the read. Both entry
 * points clear the surface before painting.
 */
#include "core/land_use_map.h"

#include <algorithm>

namespace kasumida {

namespace {

class MapPainter final : public LusLineSink {
public:
    MapPainter(RasterSurface& surface, const LandUseColorTable& colors, const RecordProgress& progress)
        : surface_(surface), colors_(colors), progress_(progress)
    {
    }

    bool Line(const LusLine& line) override
    {
        // Returning false ends ReadLusLines early, which Paint reports as Stopped.
        if (progress_(meshCodeText_(line)) == JobControl::Stop)
            return false;
        const LusBlock block = PlaceLusRecord(line);
        ReadLusCells(line, codes_);

        // Only the part of the block that lies on the surface is stored.
        const int first = std::max(0, -block.west);
        const int last = std::min(10, surface_.Width() - block.west);
        if (first >= last)
            return true;
        for (int r = 0; r < 10; ++r) {
            // North is up: block row r, at south + r, becomes surface row kMapSize - 1 - (south +
            // r).
            const int y = kMapSize - 1 - (block.south + r);
            if (y < 0 || y >= surface_.Height())
                continue;
            const auto row = surface_.Row(y);
            for (int c = first; c < last; ++c)
                row[static_cast<std::size_t>(block.west + c)] = colors_[codes_[static_cast<std::size_t>(10 * r + c)]];
        }
        return true;
    }

private:
    RasterSurface& surface_;
    const LandUseColorTable& colors_;
    const RecordProgress& progress_;
    MeshCodeText meshCodeText_;
    LusCellCodes codes_{};
};

JobOutcome Paint(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                 const RecordProgress& progress)
{
    MapPainter painter(surface, colors, progress);
    // A stop from the callback leaves the read not completed, which is reported as Stopped.
    return ReadLusLines(source, kRecordLength, painter).completed ? JobOutcome::Completed : JobOutcome::Stopped;
}

}  // namespace

JobOutcome RenderLandUseMap(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                            const RecordProgress& progress)
{
    surface.Clear();
    return Paint(source, surface, colors, progress);
}

JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress)
{
    // Cleared before the file is opened, so a failure to open it leaves a blank surface.
    surface.Clear();
    const auto source = OpenFileSource(path);
    return Paint(*source, surface, colors, progress);
}

}  // namespace kasumida
