#include "core/draw/land_use_map.h"

#include <algorithm>

namespace kasumida {

namespace {

class MapPainter final : public LusLineSink {
public:
    MapPainter(RasterSurface& surface, const LandUseColorTable& colors, const RecordProgress& progress,
               std::uint64_t* placedRecords)
        : surface_(surface), colors_(colors), progress_(progress), placedRecords_(placedRecords)
    {
    }

    bool Line(const LusLine& line) override
    {
        if (progress_(meshCodeText_(line)) == JobControl::Stop)
            return false;
        if (placedRecords_ != nullptr && LusBlockInMesh(line))
            ++*placedRecords_;
        const LusBlock block = PlaceLusRecord(line);

        // Only the part of the block that lies on the surface is stored.
        // Row r of the block, counted from the south, is y = southY - r.
        const int southY = kMapSize - 1 - block.south;
        const int rowFirst = std::max(0, southY - (surface_.Height() - 1));
        const int rowLast = std::min(10, southY + 1);
        const int first = std::max(0, -block.west);
        const int last = std::min(10, surface_.Width() - block.west);
        if (rowFirst >= rowLast || first >= last)
            return true;
        ReadLusCells(line, codes_);
        const Rgb* colors = colors_.data();  // codes are 0..15
        for (int r = rowFirst; r < rowLast; ++r) {
            Rgb* row = surface_.Row(southY - r).data() + block.west;
            const std::uint8_t* codes = codes_.data() + 10 * r;
            for (int c = first; c < last; ++c)
                row[c] = colors[codes[c]];
        }
        return true;
    }

private:
    RasterSurface& surface_;
    const LandUseColorTable& colors_;
    const RecordProgress& progress_;
    std::uint64_t* placedRecords_;
    MeshCodeText meshCodeText_;
    LusCellCodes codes_{};
};

JobOutcome Paint(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                 const RecordProgress& progress, std::uint64_t* placedRecords = nullptr)
{
    MapPainter painter(surface, colors, progress, placedRecords);
    return ReadLusLines(source, kRecordLength, painter).completed ? JobOutcome::Completed : JobOutcome::Stopped;
}

}  // namespace

JobOutcome RenderLandUseMap(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                            const RecordProgress& progress)
{
    surface.Clear();
    return Paint(source, surface, colors, progress);
}

JobOutcome RenderLandUseMap(ByteSource& source, RasterSurface& surface, const LandUseColorTable& colors,
                            const RecordProgress& progress, std::uint64_t& placedRecords)
{
    placedRecords = 0;
    surface.Clear();
    return Paint(source, surface, colors, progress, &placedRecords);
}

JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress)
{
    surface.Clear();
    const auto source = OpenFileSource(path);
    return Paint(*source, surface, colors, progress);
}

JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress,
                            std::uint64_t& placedRecords)
{
    placedRecords = 0;
    surface.Clear();
    const auto source = OpenFileSource(path);
    return Paint(*source, surface, colors, progress, &placedRecords);
}

void PaintFirstLevelMesh(std::span<const std::uint8_t, kMeshCells * kMeshCells> cells,
                         const std::array<Rgb, kClassCodes>& colors, RasterSurface& surface)
{
    static_assert(kMapSize == kMeshCells);
    surface.Clear();
    const int rows = std::min(surface.Height(), kMeshCells);
    const int columns = std::min(surface.Width(), kMeshCells);
    for (int y = 0; y < rows; ++y) {
        Rgb* row = surface.Row(y).data();
        const std::uint8_t* codes = cells.data() + static_cast<std::size_t>(y) * kMeshCells;
        for (int x = 0; x < columns; ++x)
            row[x] = codes[x] != 0 && codes[x] < kClassCodes ? colors[codes[x]] : kBlack;
    }
}

}  // namespace kasumida
