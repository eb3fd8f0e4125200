/*
 * Totals land-use areas in hectares for each common class, per mesh and per survey, and writes
 * them as a CSV table and an SVG chart. CollectClassAreas reads every mesh of each file through
 * ScanRegionFiles and converts it with CommonClassHectares. It then drops every mesh that
 * FindDuplicateMeshes reports. MakeAreasTable sorts those meshes and groups them by data code and
 * year, ending each group with a total row of mesh 0, which AreasChartSvg draws as a bar.
 * WriteAreasFiles hands the table to both writers.
 */
#include "core/regions/class_areas.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "core/compare/csv_rows.h"
#include "core/error.h"
#include "core/save/file_output.h"

namespace kasumida {
namespace {

constexpr double kSquareMetresPerHectare = 10000.0;

// Golf courses have a class of their own only when GolfCoursesBetween, given a survey and itself,
// says OwnClass.
bool HasGolfCourses(Survey survey) { return GolfCoursesBetween(survey, survey) == GolfCourses::OwnClass; }

// Only '/' splits, so a path with backslashes is named whole.
std::string Named(const std::string& source)
{
    const std::size_t slash = source.find_last_of('/');
    return "「" + (slash == std::string::npos ? source : source.substr(slash + 1)) + "」";
}

void Write(const std::filesystem::path& path, const std::string& text)
{
    WriteFileReplacing(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

std::array<double, kClassCodes> CommonClassHectares(const MeshRead& read, const LandUseDescription& description,
                                                    int mesh)
{
    std::array<double, kClassCodes> hectares{};
    // Areas as stored, so that a cell shared by several classes counts each
    // class's share: a cell's class alone would give it the whole cell.
    if (!description.areaFields.empty() && read.areas.size() == description.areaFields.size()) {
        for (std::size_t field = 0; field < read.areas.size(); ++field) {
            // A common code of 0 means no common class, and that field's area is left out.
            const int common = CommonCode(read.survey, description.areaFields[field].value, GolfCourses::OwnClass);
            if (common == 0)
                continue;
            std::uint64_t squareMetres = 0;
            // Summed in 64 bits, then turned into hectares, e.g. 25,000 m² gives 2.5 ha.
            for (const std::uint32_t area : read.areas[field])
                squareMetres += area;
            hectares[static_cast<std::size_t>(common)] += static_cast<double>(squareMetres) / kSquareMetresPerHectare;
        }
        return hectares;
    }
    const int cells = read.cells;
    // Common codes are looked up once per mesh, not once per cell.
    std::array<int, kClassCodes> common{};
    for (int code = 0; code < kClassCodes; ++code)
        common[static_cast<std::size_t>(code)] = CommonCode(read.survey, code, GolfCourses::OwnClass);
    const std::vector<double> rowHectares = RowHectares(mesh, cells);
    for (int row = 0; row < cells; ++row) {
        // Counted per row, whose cells all have the same area.
        std::array<std::uint32_t, 256> counts{};
        const std::uint8_t* value = read.values.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(cells);
        for (int column = 0; column < cells; ++column)
            ++counts[value[column]];
        for (int code = 1; code < kClassCodes; ++code) {
            const int to = common[static_cast<std::size_t>(code)];
            if (to != 0)
                hectares[static_cast<std::size_t>(to)] +=
                    counts[static_cast<std::size_t>(code)] * rowHectares[static_cast<std::size_t>(row)];
        }
    }
    return hectares;
}

AreasTable MakeAreasTable(std::vector<MeshAreas> meshes)
{
    AreasTable table;
    // The golf column needs every mesh's survey to have golf courses as a class. all_of is true on
    // an empty list, so an empty table still has the column.
    const bool golf = std::all_of(meshes.begin(), meshes.end(), [](const MeshAreas& m) { return HasGolfCourses(m.survey); });
    for (const LandUseClass& c : CommonClassification().classes)
        if (c.code != 0 && (c.code != kGolfCourseCode || golf))
            table.classes.push_back(c.code);
    // Surveys in the order they were made; a source that does not tell its
    // year first, as the oldest kind of data.
    std::sort(meshes.begin(), meshes.end(), [](const MeshAreas& a, const MeshAreas& b) {
        // An unknown year is 0, so it sorts first; ties go by data code, then mesh.
        return std::tie(a.year, a.dataCode, a.mesh) < std::tie(b.year, b.dataCode, b.mesh);
    });
    const auto row = [&](const MeshAreas& areas) {
        AreasTable::Row result{areas.dataCode, areas.year, areas.mesh, {}, 0};
        for (const int code : table.classes) {
            double value = areas.hectares[static_cast<std::size_t>(code)];
            // Without a golf column, golf-course hectares are added to class 10.
            if (code == 10 && !golf)
                value += areas.hectares[kGolfCourseCode];
            result.hectares.push_back(value);
            result.total += value;
        }
        return result;
    };
    // After the sort, each group is a run of equal data code and year, and it ends with a total
    // row whose mesh is 0.
    for (std::size_t first = 0; first < meshes.size();) {
        std::size_t end = first;
        AreasTable::Row total{meshes[first].dataCode, meshes[first].year, 0, std::vector<double>(table.classes.size()), 0};
        while (end < meshes.size() && meshes[end].dataCode == meshes[first].dataCode &&
               meshes[end].year == meshes[first].year) {
            const AreasTable::Row one = row(meshes[end]);
            for (std::size_t k = 0; k < one.hectares.size(); ++k)
                total.hectares[k] += one.hectares[k];
            total.total += one.total;
            table.rows.push_back(one);
            // table.meshes stays sorted and free of duplicates: a mesh is inserted at its upper
            // bound only when the binary search misses.
            if (!std::binary_search(table.meshes.begin(), table.meshes.end(), one.mesh))
                table.meshes.insert(std::upper_bound(table.meshes.begin(), table.meshes.end(), one.mesh), one.mesh);
            ++end;
        }
        table.rows.push_back(std::move(total));
        first = end;
    }
    return table;
}

std::string AreasTableCsv(const AreasTable& table)
{
    // Three leading columns (data, year, mesh) and a total column around the classes.
    CsvRows rows(table.classes.size() + 4);
    std::vector<std::string> header{"データ", "調査年", "1次メッシュ"};
    for (const int code : table.classes)
        header.emplace_back(CommonClassification().names[static_cast<std::size_t>(code)]);
    header.emplace_back("合計");
    rows.Add(header);
    for (const AreasTable::Row& row : table.rows) {
        // An unknown year is left blank; a total row shows 計 in the mesh column.
        std::vector<std::string> fields{row.dataCode, row.year != 0 ? std::to_string(row.year) : std::string(),
                                        row.mesh != 0 ? std::to_string(row.mesh) : std::string("計")};
        for (const double value : row.hectares)
            fields.push_back(HectaresText(value));
        fields.push_back(HectaresText(row.total));
        rows.Add(fields);
    }
    return std::move(rows).Text();
}

std::filesystem::path ChartPathFor(const std::filesystem::path& table)
{
    std::filesystem::path chart = table;
    // e.g. "areas.csv" gives "areas.svg"; a name without an extension gets ".svg" added.
    return chart.replace_extension(".svg");
}

ClassAreas CollectClassAreas(const RegionFiles& files, const MeshFilter& filter, const RegionProgress& progress)
{
    ClassAreas result;
    std::vector<MeshHolding> holdings;
    std::size_t meshesDone = 0;
    RegionStep last;
    // Wraps the caller's progress with this function's own mesh count. It also keeps the scan's
    // latest step, which the per-mesh reports repeat.
    const RegionProgress tell = [&](const RegionStep& step) {
        last = step;
        last.meshesDone = meshesDone;
        return progress ? progress(last) : JobControl::Continue;
    };
    result.outcome = ScanRegionFiles(
        files, filter,
        [&](RegionFile& file) {
            const LandUseDescription& description = file.file.description;
            // A file's meshes count only once it has been read whole.
            std::vector<MeshAreas> read;
            std::vector<std::string> warnings;
            for (const int mesh : file.meshes) {
                // Uses the reader the scan opened. An empty read stops the whole scan.
                std::optional<MeshRead> got = file.file.reader->ReadMesh(mesh, {});
                if (!got)
                    return JobControl::Stop;
                MeshAreas areas{description.dataCode, description.year, got->survey, mesh, file.shown,
                                CommonClassHectares(*got, description, mesh)};
                read.push_back(std::move(areas));
                for (const std::string& warning : got->warnings)
                    warnings.push_back(Named(file.shown) + "：" + warning);
                ++meshesDone;
                if (tell(last) == JobControl::Stop)
                    return JobControl::Stop;
            }
            // Holdings and areas are added only here, so a file stopped partway adds none of its
            // meshes.
            for (MeshAreas& areas : read) {
                holdings.push_back({areas.dataCode, areas.mesh, areas.source});
                result.meshes.push_back(std::move(areas));
            }
            result.warnings.insert(result.warnings.end(), warnings.begin(), warnings.end());
            return JobControl::Continue;
        },
        tell, result.problems);
    const auto duplicates = FindDuplicateMeshes(holdings, result.problems);
    // Every (data code, mesh) pair reported is dropped from every file that holds it.
    std::erase_if(result.meshes, [&](const MeshAreas& areas) { return duplicates.contains({areas.dataCode, areas.mesh}); });
    return result;
}

JobOutcome WriteAreasFiles(const AreasTable& table, const std::filesystem::path& csv, const std::filesystem::path& svg,
                           const RegionProgress& progress)
{
    // Both made before either is written.
    const std::string text = AreasTableCsv(table);
    const std::string chart = AreasChartSvg(table);
    // Progress is asked before each write, so a stop after the CSV leaves the SVG unwritten.
    for (const auto& [path, bytes] : {std::pair{&csv, &text}, std::pair{&svg, &chart}}) {
        RegionStep saving;
        saving.saving = PathText(*path);
        if (progress && progress(saving) == JobControl::Stop)
            return JobOutcome::Stopped;
        Write(*path, *bytes);
    }
    return JobOutcome::Completed;
}

}  // namespace kasumida
