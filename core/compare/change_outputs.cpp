/*
 * Writes the outputs of a land-use comparison: a map bitmap, a legend bitmap, a CSV table and the
 * map's placement files. SummaryOf and AddToSummary fold each mesh's LandUseChange into a
 * ChangeSummary, which ChangeTableCsv and DrawChangeLegend read. PaintChangeMap colours each cell
 * from the change's before and after classes. ChangeFilesFor, ChangeFilesPrefix and
 * ProposedChangeName derive the file names. WriteChangeFiles builds all three outputs for one
 * change before it writes them.
 */
#include "core/compare/change_outputs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "core/compare/csv_rows.h"
#include "core/draw/legend.h"
#include "core/draw/map_placement.h"
#include "core/draw/text.h"
#include "core/read/land_use_index.h"
#include "core/save/file_output.h"

namespace kasumida {
namespace {

constexpr Rgb kNotComparedColor = kBlack;

// code indexes the common classification's names directly, so it must lie within that table.
std::string_view NameOf(int code) { return CommonClassification().names[static_cast<std::size_t>(code)]; }

// "1976年", or what stands for the side when its year is not known.
std::string YearOr(const SurveyOrigin& origin, std::string_view unknown)
{
    return origin.year != 0 ? std::to_string(origin.year) + "年" : std::string(unknown);
}

// "1976年 L03-51M「L03-51M-sample-tky.dat」": what a survey is, then where
// it came from; "「kyushu.lus」（年は不明）" for a source that does not say.
std::string SurveyText(const SurveyOrigin& origin)
{
    std::string text;
    if (origin.year != 0)
        text = std::to_string(origin.year) + "年";
    if (!origin.dataCode.empty())
        text += (text.empty() ? "" : " ") + origin.dataCode;
    text += "「" + origin.fileName + "」";
    return origin.year != 0 ? text : text + "（年は不明）";
}

}  // namespace

ChangeSummary SummaryOf(const LandUseChange& change)
{
    // The summary starts with this change's one mesh; datum, origins, classes and warnings are
    // copied as they are.
    return {{change.mesh},   change.datum,    change.olderOrigin, change.newerOrigin,
            change.warnings, change.classes, change.hectares,    change.notComparedHectares};
}

void AddToSummary(ChangeSummary& summary, const LandUseChange& change)
{
    // An empty mesh list marks a summary not yet begun, so the first change is taken whole; its
    // datum, origins and classes are kept unchanged by every later change.
    if (summary.meshes.empty()) {
        summary = SummaryOf(change);
        return;
    }
    // upper_bound keeps the meshes ascending; a mesh already present is inserted again after its
    // equal.
    summary.meshes.insert(std::upper_bound(summary.meshes.begin(), summary.meshes.end(), change.mesh), change.mesh);
    summary.warnings.insert(summary.warnings.end(), change.warnings.begin(), change.warnings.end());
    // The same two surveys give every mesh the same classes.
    for (std::size_t i = 0; i < summary.hectares.size() && i < change.hectares.size(); ++i)
        summary.hectares[i] += change.hectares[i];
    summary.notComparedHectares += change.notComparedHectares;
}

std::string MeshesText(const std::vector<int>& meshes)
{
    std::string text = "1 次メッシュ";
    // More than four meshes collapse to the first and the count: five starting at 5339 give "1
    // 次メッシュ 5339 など 5 メッシュ". Two give "1 次メッシュ 5339・5340", and none gives the bare label.
    if (meshes.size() > 4)
        return text + " " + std::to_string(meshes.front()) + " など " + std::to_string(meshes.size()) + " メッシュ";
    for (std::size_t i = 0; i < meshes.size(); ++i)
        text += (i == 0 ? " " : "・") + std::to_string(meshes[i]);
    return text;
}

std::string ChangeTableCsv(const ChangeSummary& change)
{
    const std::size_t n = change.classes.size();
    // n + 2 is the width of the header row: the label column, n classes and 合計.
    CsvRows rows(n + 2);

    std::vector<std::string> header{MeshesText(change.meshes) + "　変化前（" + YearOr(change.olderOrigin, "古い調査") +
                                    "）＼変化後（" + YearOr(change.newerOrigin, "新しい調査") + "）（ha）"};
    for (const int code : change.classes)
        header.emplace_back(NameOf(code));
    header.emplace_back("合計");
    rows.Add(header);

    std::vector<double> columnTotals(n, 0.0);
    double total = 0;
    for (std::size_t from = 0; from < n; ++from) {
        std::vector<std::string> row{std::string(NameOf(change.classes[from]))};
        double rowTotal = 0;
        for (std::size_t to = 0; to < n; ++to) {
            // hectares is n by n, row-major: from indexes the older class and to the newer. A row
            // total is the area that was that class, and a column total is the area that became
            // it. With n = 2 and {3, 1, 0, 4}, the rows total 4 and 4, the columns 3 and 5, and
            // the whole is 8.
            const double value = change.hectares[from * n + to];
            row.push_back(HectaresText(value));
            rowTotal += value;
            columnTotals[to] += value;
        }
        row.push_back(HectaresText(rowTotal));
        rows.Add(row);
        total += rowTotal;
    }
    std::vector<std::string> totals{"合計"};
    for (const double value : columnTotals)
        totals.push_back(HectaresText(value));
    totals.push_back(HectaresText(total));
    rows.Add(totals);
    // An area, not a class: it goes under the totals.
    std::vector<std::string> notCompared(n + 2);
    // The n empty middle cells put this area in the 合計 column.
    notCompared.front() = "比較対象外";
    notCompared.back() = HectaresText(change.notComparedHectares);
    rows.Add(notCompared);

    rows.Add({"比較した調査", "年", "データコード", "ファイル"});
    const auto survey = [&rows](std::string role, const SurveyOrigin& origin) {
        rows.Add({std::move(role), origin.year != 0 ? std::to_string(origin.year) : std::string(),
                  origin.dataCode, origin.fileName});
    };
    survey("変化前", change.olderOrigin);
    survey("変化後", change.newerOrigin);
    std::string meshes;
    // Every mesh is listed here, separated by spaces, unlike the shortened MeshesText in the
    // header.
    for (const int mesh : change.meshes)
        meshes += (meshes.empty() ? "" : " ") + std::to_string(mesh);
    rows.Add({"1 次メッシュ", meshes});
    for (const std::string& warning : change.warnings)
        rows.Add({"読み込みの注意", warning});
    return std::move(rows).Text();
}

Rgb UnchangedColor(int commonCode)
{
    // Chosen, not computed: a plain blend towards white leaves pale forest
    // next to the grey of その他の用地 and pale building land next to 海浜.
    // Each tint here is at least 55 apart (RGB distance) from every class
    // colour of the map and 34 from every other tint.
    switch (commonCode) {
    case 1: return {207, 255, 159};   // 田
    case 2: return {255, 255, 191};   // その他の農用地
    case 5: return {147, 201, 147};   // 森林
    case 6: return {194, 194, 134};   // 荒地
    case 7: return {255, 210, 210};   // 建物用地
    case 9: return {255, 217, 255};   // 幹線交通用地
    case 10: return {225, 225, 225};  // その他の用地
    case 11: return {223, 255, 255};  // 河川地及び湖沼
    case 14: return {255, 242, 229};  // 海浜
    case 15: return {210, 210, 255};  // 海水域
    case kGolfCourseCode: return {219, 243, 195};
    default: return kWhite;  // no common class
    }
}

void PaintChangeMap(const LandUseChange& change, RasterSurface& surface)
{
    const auto& colors = CommonClassification().colors;
    // The tints are looked up once per code, so the per-cell loop indexes an array instead of
    // running the switch.
    std::array<Rgb, kClassCodes> unchanged{};
    for (int code = 0; code < kClassCodes; ++code)
        unchanged[static_cast<std::size_t>(code)] = UnchangedColor(code);
    // Only the overlap of surface and mesh is painted, and surface pixels past it are left as they
    // were; cells are read with a row stride of kMeshCells whatever the surface width.
    const int height = std::min(surface.Height(), kMeshCells);
    const int width = std::min(surface.Width(), kMeshCells);
    for (int y = 0; y < height; ++y) {
        const std::span<Rgb> row = surface.Row(y);
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kMeshCells + static_cast<std::size_t>(x);
            const int before = change.Before(i);
            const auto after = static_cast<std::size_t>(change.After(i));
            // An after of 0 marks a cell not compared, and it is black whatever before was. A cell
            // that kept its class gets the pale tint, and one that changed gets its new class's
            // colour.
            row[static_cast<std::size_t>(x)] = after == 0                             ? kNotComparedColor
                                               : before == static_cast<int>(after) ? unchanged[after]
                                                                                   : colors[after];
        }
    }
}

namespace {

// The legend's layout, in the manner of the window's: text lines and rows of
// 20-pixel swatches 20 pixels apart, names right of the swatches.
constexpr int kLeft = 20;
constexpr int kTop = 15;
constexpr int kLineStep = 20;
constexpr int kSwatch = 20;
constexpr int kSwatchGap = 4;
// 20 + 2 * 20 + 4 + 10 = 74: past both swatches, the second of which starts at 44, with a 10-pixel
// gap.
constexpr int kNameX = kLeft + 2 * kSwatch + kSwatchGap + 10;
constexpr int kNameDrop = 4;
constexpr int kMargin = 15;

struct ChangeLegendText {
    std::vector<std::string> heading;  // one line each, above the swatches
    std::vector<std::string> names;    // one per class of the change
};

ChangeLegendText LegendText(const ChangeSummary& change)
{
    ChangeLegendText text;
    // The last two lines explain the two swatch columns: the left one shows the colour of the
    // class a cell changed to, and the right one the tint of a cell that kept its class.
    text.heading = {
        "土地利用の変化　" + MeshesText(change.meshes),
        "変化前：" + SurveyText(change.olderOrigin),
        "変化後：" + SurveyText(change.newerOrigin),
        "",
        "左の色：" + YearOr(change.newerOrigin, "新しい調査") + "にこの区分に変わった区画",
        "右の色：" + YearOr(change.olderOrigin, "古い調査") + "からこの区分のままの区画",
    };
    for (const int code : change.classes)
        text.names.emplace_back(NameOf(code));
    return text;
}

}  // namespace

RasterSurface DrawChangeLegend(const ChangeSummary& change)
{
    const ChangeLegendText text = LegendText(change);
    // Half a line below the heading; with six heading lines this is 15 + 120 + 10 = 145.
    const int entriesTop = kTop + kLineStep * static_cast<int>(text.heading.size()) + kLineStep / 2;
    const int entries = static_cast<int>(text.names.size()) + 1;  // and the cells not compared

    int widest = 0;
    for (const std::string& line : text.heading)
        widest = std::max(widest, kLeft + TextWidth(line));
    for (const std::string& name : text.names)
        widest = std::max(widest, kNameX + TextWidth(name));
    widest = std::max(widest, kNameX + TextWidth("比較対象外"));
    // The surface grows past the fixed legend size only where the text or rows need it, leaving a
    // 15-pixel margin right and below.
    RasterSurface surface(std::max(kLegendWidth, widest + kMargin),
                          std::max(kLegendHeight, entriesTop + kLineStep * entries + kMargin), kWhite);
    surface.Clear();

    int y = kTop;
    for (const std::string& line : text.heading) {
        surface.CurrentX = kLeft;
        surface.CurrentY = y;
        surface.Print(line);
        y += kLineStep;
    }
    // As in the window's legend, a row's outline is the top of the next's.
    const auto swatch = [&surface](int x, int top, Rgb color) {
        surface.FillBox(x, top, kSwatch, kSwatch, color);
        surface.OutlineBox(x, top, kSwatch, kSwatch);
    };
    const auto name = [&surface](int top, std::string_view label) {
        surface.CurrentX = kNameX;
        surface.CurrentY = top + kNameDrop;
        surface.Print(label);
    };
    const auto& colors = CommonClassification().colors;
    y = entriesTop;
    for (std::size_t k = 0; k < change.classes.size(); ++k) {
        const int code = change.classes[k];
        // The left swatch is the class colour PaintChangeMap uses, the right its unchanged tint;
        // text.names[k] follows the same order as classes.
        swatch(kLeft, y, colors[static_cast<std::size_t>(code)]);
        swatch(kLeft + kSwatch + kSwatchGap, y, UnchangedColor(code));
        name(y, text.names[k]);
        y += kLineStep;
    }
    swatch(kLeft, y, kNotComparedColor);
    name(y, "比較対象外");
    return surface;
}

ChangeFiles ChangeFilesFor(const std::filesystem::path& prefix)
{
    const auto with = [&prefix](const char* ending) {
        std::filesystem::path path = prefix;
        // path += appends with no separator, so the prefix "out/比較" gives "out/比較-map.bmp".
        path += ending;
        return path;
    };
    return {with("-map.bmp"), with("-legend.bmp"), with("-table.csv")};
}

std::vector<std::filesystem::path> ChangeFiles::All() const
{
    const MapPlacementFiles placement = PlacementFilesOf(map);
    // Five paths: the map, the world file and CRS file that PlacementFilesOf derives from it, the
    // legend and the table.
    return {map, placement.worldFile, placement.crs, legend, table};
}

std::filesystem::path ChangeFilesPrefix(const std::filesystem::path& name)
{
    const std::string text = name.native();
    const auto endsWith = [&text](std::string_view ending) {
        // A name no longer than the ending is kept whole, so nothing is ever stripped down to an
        // empty prefix.
        if (text.size() <= ending.size())
            return false;
        const std::string_view tail = std::string_view(text).substr(text.size() - ending.size());
        return std::equal(tail.begin(), tail.end(), ending.begin(), ending.end(), [](char a, char b) {
            // Only the name's ASCII capitals are lowered, and the endings are written in lower
            // case, so "Result.CSV" matches ".csv".
            return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        });
    };
    // The longer endings are tried first, so "out/x-map.bmp" gives "out/x", not "out/x-map"; only
    // the first match is stripped.
    for (const std::string_view ending : {"-map.bmp", "-legend.bmp", "-table.csv", ".csv", ".bmp"}) {
        if (!endsWith(ending))
            continue;
        // What is left must still name a file, not only its folder.
        const std::string prefix = text.substr(0, text.size() - ending.size());
        return prefix.ends_with('/') ? name : std::filesystem::path(prefix);
    }
    return name;
}

std::string ProposedChangeName(int mesh, std::span<const SurveyOrigin> surveys)
{
    return ProposedChangeName(std::vector<int>{mesh}, surveys);
}

std::string ProposedChangeName(const std::vector<int>& meshes, std::span<const SurveyOrigin> surveys)
{
    // Meshes {5339, 5340} with surveys of 1976 and an undated "kyushu.lus" give
    // "比較-5339ほか1-1976-kyushu"; an empty list leaves "比較-" with no mesh.
    std::string name = "比較-" + (meshes.empty() ? std::string() : std::to_string(meshes.front()));
    if (meshes.size() > 1)
        name += "ほか" + std::to_string(meshes.size() - 1);
    for (const SurveyOrigin& survey : surveys) {
        if (survey.year != 0) {
            name += "-" + std::to_string(survey.year);
            continue;
        }
        const std::filesystem::path file = std::filesystem::path(survey.fileName).stem();
        name += "-" + file.string();
    }
    return name;
}

void WriteChangeFiles(const LandUseChange& change, const ChangeFiles& files)
{
    RasterSurface map(kMapSize, kMapSize, kBlack);
    map.Clear();
    PaintChangeMap(change, map);
    const RasterSurface legend = DrawChangeLegend(change);
    const std::string table = ChangeTableCsv(change);
    // All three outputs are built before the first file is written.
    map.SaveBitmap(files.map);
    // The placement files describe the map as a one-mesh mosaic in the change's datum.
    WriteMapPlacement(files.map, MeshMosaic({change.mesh}, kMeshCells), change.datum);
    legend.SaveBitmap(files.legend);
    WriteFileReplacing(files.table, std::span(reinterpret_cast<const std::uint8_t*>(table.data()), table.size()));
}

}  // namespace kasumida
