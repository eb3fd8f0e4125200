#include "core/compare/change_outputs.h"

#include <cstdio>
#include <span>
#include <vector>

#include "core/draw/legend.h"
#include "core/read/land_use_index.h"
#include "core/save/file_output.h"

namespace kasumida {
namespace {

constexpr Rgb kNotComparedColor = kBlack;

// A quarter of the colour on white: light enough that change stands out,
// enough of the hue to show what stayed.
Rgb Pale(Rgb c)
{
    const auto pale = [](std::uint8_t v) { return static_cast<std::uint8_t>(v + (255 - v) * 3 / 4); };
    return {pale(c.r), pale(c.g), pale(c.b)};
}

std::string Hectares(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string_view NameOf(int code) { return CommonClassification().names[static_cast<std::size_t>(code)]; }

}  // namespace

std::string ChangeTableCsv(const LandUseChange& change)
{
    const std::size_t n = change.classes.size();
    std::string csv = "\xEF\xBB\xBF" "変化前＼変化後（ha）";
    for (const int code : change.classes)
        csv.append(",").append(NameOf(code));
    csv += ",合計\r\n";
    std::vector<double> columnTotals(n, 0.0);
    double total = 0;
    for (std::size_t from = 0; from < n; ++from) {
        csv.append(NameOf(change.classes[from]));
        double rowTotal = 0;
        for (std::size_t to = 0; to < n; ++to) {
            const double value = change.hectares[from * n + to];
            csv += "," + Hectares(value);
            rowTotal += value;
            columnTotals[to] += value;
        }
        csv += "," + Hectares(rowTotal) + "\r\n";
        total += rowTotal;
    }
    csv += "合計";
    for (const double value : columnTotals)
        csv += "," + Hectares(value);
    csv += "," + Hectares(total) + "\r\n";
    csv += "比較対象外," + Hectares(change.notComparedHectares) + "\r\n";
    return csv;
}

void PaintChangeMap(const LandUseChange& change, RasterSurface& surface)
{
    const auto& colors = CommonClassification().colors;
    const int height = std::min(surface.Height(), kMeshCells);
    const int width = std::min(surface.Width(), kMeshCells);
    for (int y = 0; y < height; ++y) {
        const std::span<Rgb> row = surface.Row(y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kMeshCells + static_cast<std::size_t>(x);
            const int before = change.Before(i);
            const int after = change.After(i);
            const Rgb color = colors[static_cast<std::size_t>(after)];
            row[static_cast<std::size_t>(x)] =
                after == 0 ? kNotComparedColor : before == after ? Pale(color) : color;
        }
    }
}

RasterSurface DrawChangeLegend(const LandUseChange& change)
{
    const Classification& common = CommonClassification();
    std::vector<std::string> names;
    std::vector<LandUseClass> entries;
    names.reserve(change.classes.size() + 2);
    for (const int code : change.classes) {
        names.push_back(std::string(NameOf(code)) + "に変化");
        entries.push_back({code, names.back(), common.colors[static_cast<std::size_t>(code)]});
    }
    // Codes beyond the classes' only to keep the entries apart; nothing reads them.
    entries.push_back({kClassCodes, "変化なし（淡い色）", Pale(common.colors[10])});
    entries.push_back({kClassCodes + 1, "比較対象外", kNotComparedColor});
    Classification legend = common;
    legend.classes = entries;
    constexpr std::string_view heading = "土地利用の変化";
    const LegendExtent size = LegendSize(legend, heading);
    RasterSurface surface(size.width, size.height, kWhite);
    surface.Clear();
    DrawLegend(surface, legend, heading, [] { return JobControl::Continue; });
    return surface;
}

ChangeFiles ChangeFilesFor(const std::filesystem::path& prefix)
{
    const auto with = [&prefix](const char* ending) {
        std::filesystem::path path = prefix;
        path += ending;
        return path;
    };
    return {with("-map.bmp"), with("-legend.bmp"), with("-table.csv")};
}

void WriteChangeFiles(const LandUseChange& change, const ChangeFiles& files)
{
    RasterSurface map(kMapSize, kMapSize, kBlack);
    map.Clear();
    PaintChangeMap(change, map);
    const RasterSurface legend = DrawChangeLegend(change);
    const std::string table = ChangeTableCsv(change);
    map.SaveBitmap(files.map);
    legend.SaveBitmap(files.legend);
    WriteFileReplacing(files.table, std::span(reinterpret_cast<const std::uint8_t*>(table.data()), table.size()));
}

}  // namespace kasumida
