/*
 * Draws land-use data onto a RasterSurface. The four stream and path overloads all call Paint.
 * Paint clears the surface and reads .lus records through ReadLusRecords, passing each record's
 * mesh code to the caller's progress. It paints each record's 10 x 10 block clipped to the
 * surface, and reports Stopped when the reader returns nothing. The mesh overload reads a whole
 * first-level mesh with ReadSourceMesh and paints it through PaintFirstLevelMesh in its survey's
 * colours.
 */
#include "core/draw/land_use_map.h"

#include <algorithm>
#include <cassert>

#include "core/read/land_use_source.h"
#include "core/read/lus/lus_reader.h"

namespace kasumida {

namespace {

JobOutcome Paint(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                 const RecordProgress& progress, std::uint64_t* placedRecords)
{
    // The count is zeroed first so that a stopped read leaves it at 0, not at a stale value.
    if (placedRecords != nullptr)
        *placedRecords = 0;
    surface.Clear();
    const Rgb* table = colors.data();  // codes are 0..15
    const std::optional<std::uint64_t> placed = ReadLusRecords(
        source, [&progress](const ReadStep& step) { return progress(step.record); },
        [&](const LusBlock& block, const LusCellCodes& codes) {
            // Only the part of the block that lies on the surface is painted.
            // Row r of the block, counted from the south, is y = southY - r.
            const int southY = kMapSize - 1 - block.south;
            // Row r lands at y = southY - r, so it is kept only while 0 <= y <= Height - 1. For
            // example, with southY one past the surface's last row, rowFirst is 1.
            const int rowFirst = std::max(0, southY - (surface.Height() - 1));
            const int rowLast = std::min(10, southY + 1);
            // A block with west = -3 starts at c = 3, which is x = 0; last stops the block at the
            // surface's right edge.
            const int first = std::max(0, -block.west);
            const int last = std::min(10, surface.Width() - block.west);
            for (int r = rowFirst; r < rowLast; ++r) {
                // Offsetting by west makes row[c] the pixel at x = west + c.
                Rgb* row = surface.Row(southY - r).data() + block.west;
                // Codes are held 10 per block row, with row r counted from the south.
                const std::uint8_t* code = codes.data() + 10 * r;
                for (int c = first; c < last; ++c)
                    row[c] = table[code[c]];
            }
        });
    // ReadLusRecords returns nothing when progress answered Stop, so nothing is counted.
    if (!placed)
        return JobOutcome::Stopped;
    if (placedRecords != nullptr)
        *placedRecords = *placed;
    return JobOutcome::Completed;
}

}  // namespace

JobOutcome RenderLandUseMap(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                            const RecordProgress& progress)
{
    return Paint(source, surface, colors, progress, nullptr);
}

JobOutcome RenderLandUseMap(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                            const RecordProgress& progress, std::uint64_t& placedRecords)
{
    return Paint(source, surface, colors, progress, &placedRecords);
}

// The surface is cleared before the file is opened, so a failed open leaves a blank surface rather
// than an old map.
JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress)
{
    surface.Clear();
    const auto source = OpenFileSource(path);
    return Paint(*source, surface, colors, progress, nullptr);
}

JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress,
                            std::uint64_t& placedRecords)
{
    // Zeroed before opening, so a throw from OpenFileSource leaves the count at 0.
    placedRecords = 0;
    surface.Clear();
    const auto source = OpenFileSource(path);
    return Paint(*source, surface, colors, progress, &placedRecords);
}

std::optional<MapRendering> RenderLandUseMap(const std::filesystem::path& path, const std::string& entry, int mesh,
                                             RasterSurface& surface, const ReadProgress& progress)
{
    const std::optional<MeshRead> read = ReadSourceMesh(path, entry, mesh, progress);
    // ReadSourceMesh returns nothing when progress answered Stop.
    if (!read)
        return std::nullopt;
    PaintFirstLevelMesh(read->values, read->cells, ClassificationOf(read->survey).colors, surface);
    return MapRendering{read->survey, read->placed, read->warnings};
}

void PaintFirstLevelMesh(std::span<const std::uint8_t> values, int cells, const std::array<Rgb, kClassCodes>& colors,
                         RasterSurface& surface)
{
    // cells must divide kMapSize, so each value covers a whole square of scale x scale pixels.
    assert(cells > 0 && kMapSize % cells == 0 && values.size() == static_cast<std::size_t>(cells) * cells);
    const int scale = kMapSize / cells;
    surface.Clear();
    // Only the overlap of surface and map is drawn; the rest of a larger surface stays cleared.
    const int rows = std::min(surface.Height(), kMapSize);
    const int columns = std::min(surface.Width(), kMapSize);
    for (int y = 0; y < rows; ++y) {
        Rgb* row = surface.Row(y).data();
        // Integer division picks each pixel's value row. If scale is 10, pixel x = 25 reads value
        // column 2.
        const std::uint8_t* codes = values.data() + static_cast<std::size_t>(y / scale) * static_cast<std::size_t>(cells);
        for (int x = 0; x < columns; ++x) {
            const std::uint8_t code = codes[x / scale];
            row[x] = code != 0 && code < kClassCodes ? colors[code] : kBlack;
        }
    }
}

}  // namespace kasumida
