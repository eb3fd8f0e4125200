// The KASUMIDA driver as GIS users meet it: through gdalinfo,
// gdallocationinfo and gdal_translate of Debian's gdal-bin, with the plugin
// just built. Expected places come from the mesh-code definition, worked out
// here cell by cell rather than block by block as the driver does.

#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <cmath>
#include <map>
#include <sstream>

#include "core/model/land_use_classes.h"
#include "core/model/land_use_colors.h"
#include "core/draw/land_use_map.h"
#include "core/draw/raster_surface.h"
#include "core/model/mesh_geometry.h"
#include "tests/gdal/gdal_test_support.h"

namespace kasumida {
namespace {

using namespace kasumida::testing;

// Codes that differ along rows and columns, so that flips and transpositions
// show; every code 1..16 appears.
MeshRecord Patterned(std::string mesh, int seed)
{
    MeshRecord record{std::move(mesh), {}};
    for (int k = 0; k < 100; ++k)
        record.codes[static_cast<std::size_t>(k)] = 1 + (seed + 3 * (k / 10) + 7 * (k % 10)) % 16;
    return record;
}

// Three first-level meshes, none beside another: 5339 and 5337 share a row
// with 5338 missing between them, 5140 lies two rows south and a column
// east. Their bounding box is 4 x 3 first-level meshes.
const std::vector<MeshRecord>& Records()
{
    static const std::vector<MeshRecord> records{
        Patterned("53390000", 0),  // the south-west corner of 5339
        Patterned("53397799", 5),  // its north-east corner
        Patterned("53374512", 9),
        Patterned("51402608", 13),
    };
    return records;
}

// Centre of cell (row from the south, column from the west) of a third-level
// mesh `pp uu q v r w`: latitude pp / 1.5 + q * 5' + r * 30" + row * 3",
// longitude uu + 100 + v * 7'30" + w * 45" + column * 4.5".
std::pair<double, double> CellCentre(const std::string& mesh, int row, int column)
{
    auto digit = [&](std::size_t i) { return mesh[i] - '0'; };
    const double lat = (digit(0) * 10 + digit(1)) / 1.5 + digit(4) * 5.0 / 60 + digit(6) * 30.0 / 3600 +
                       (row + 0.5) * 3.0 / 3600;
    const double lon = 100 + digit(2) * 10 + digit(3) + digit(5) * 7.5 / 60 + digit(7) * 45.0 / 3600 +
                       (column + 0.5) * 4.5 / 3600;
    return {lon, lat};
}

// Tokyo-datum data is reported bound to WGS 84 by PROJ's geocentric shift
// for Tokyo to JGD2000 (EPSG:15483), so that every target CRS gets the shift.
constexpr const char* kTokyoBound = "4301 bound by the Tokyo to JGD2000 shift";

// The EPSG code of a plain CRS, or kTokyoBound.
std::string CrsCode(const std::string& wkt)
{
    if (wkt.starts_with("BOUNDCRS[")) {
        const std::string source = wkt.substr(0, wkt.find("TARGETCRS["));
        const bool shift = wkt.find("\"X-axis translation\",-146.414,") != std::string::npos &&
                           wkt.find("\"Y-axis translation\",507.337,") != std::string::npos &&
                           wkt.find("\"Z-axis translation\",680.507,") != std::string::npos &&
                           wkt.find("TARGETCRS[\n        GEOGCRS[\"WGS 84\"") != std::string::npos;
        return source.find("ID[\"EPSG\",4301]") != std::string::npos && shift ? kTokyoBound : "bound " + wkt;
    }
    const std::size_t at = wkt.rfind("ID[\"EPSG\",");
    return at == std::string::npos || !wkt.ends_with("]]") ? wkt : wkt.substr(at + 10, wkt.size() - at - 12);
}

struct FileCase {
    const char* label;
    bool lus;
    Layout layout;
    const char* lineEnd;
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.label;
}

class KasumidaFiles : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override
    {
        const FileCase& c = GetParam();
        if (c.lus) {
            path_ = scratch_ / "mixed.lus";
            std::string text;
            for (const MeshRecord& record : Records())
                text += LusRecord(record);
            WriteBytes(path_, text);
        } else {
            path_ = scratch_ / "L03-survey-jgd.dat";
            WriteBytes(path_, UnifiedFile(c.layout, Records(), c.lineEnd));
        }
    }

    // What a cell holds when read back: .lus files know no class 16.
    int Expected(int code) const { return GetParam().lus && code == kGolfCourseCode ? 0 : code; }

    TempDir scratch_;
    std::filesystem::path path_;
};

TEST_P(KasumidaFiles, GdalInfoDescribesTheMeshGrid)
{
    const QJsonObject info = GdalInfo(path_.string());
    EXPECT_EQ(info["driverShortName"].toString(), "KASUMIDA");
    EXPECT_EQ(info["size"].toArray(), (QJsonArray{3200, 2400}));

    const QJsonArray transform = info["geoTransform"].toArray();
    const double expected[] = {137.0, 1.0 / 800, 0.0, 36.0, 0.0, -1.0 / 1200};
    ASSERT_EQ(transform.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(transform[i].toDouble(), expected[i], 1e-12) << "geotransform " << i;

    // Longitude first, whatever the order of the EPSG definition.
    const QJsonObject crs = info["coordinateSystem"].toObject();
    EXPECT_EQ(CrsCode(crs["wkt"].toString().toStdString()), GetParam().lus ? kTokyoBound : "4612");
    EXPECT_EQ(crs["dataAxisToSRSAxisMapping"].toArray(), (QJsonArray{2, 1}));

    const QJsonObject band = info["bands"].toArray()[0].toObject();
    EXPECT_EQ(band["type"].toString(), "Byte");
    EXPECT_EQ(band["block"].toArray(), (QJsonArray{800, 800}));
    EXPECT_EQ(band["noDataValue"].toDouble(-1), 0.0);
    EXPECT_EQ(band["colorInterpretation"].toString(), "Palette");
    const bool survey2006 = !GetParam().lus && GetParam().layout == Layout::Survey2006;
    const QJsonObject metadata = info["metadata"].toObject()[""].toObject();
    EXPECT_EQ(metadata["RECORDS"].toString(), "4");
    EXPECT_EQ(metadata["SKIPPED_RECORDS"].toString(), "0");
    EXPECT_EQ(metadata["FIRST_LEVEL_MESHES"].toString(), "5140 5337 5339");
    if (GetParam().lus) {
        EXPECT_EQ(metadata["FORMAT"].toString(), "LUS");
        EXPECT_FALSE(metadata.contains("DATA_CODE"));
    } else {
        EXPECT_EQ(metadata["FORMAT"].toString(), "UNIFIED_TEXT");
        EXPECT_EQ(metadata["DATA_CODE"].toString(), survey2006 ? "L03-18M" : "L03-51M");
        EXPECT_EQ(metadata["MAKER"].toString(), survey2006 ? "MLIT" : "GSI");
        EXPECT_EQ(metadata["YEAR"].toString(), survey2006 ? "2006" : "1976");
    }
}

TEST_P(KasumidaFiles, CellsLieWhereTheirMeshCodesSay)
{
    std::ostringstream points;
    std::vector<int> expected;
    for (const MeshRecord& record : Records())
        for (const auto& [row, column] : {std::pair(0, 0), {9, 9}, {2, 7}, {7, 2}, {0, 9}, {9, 0}}) {
            const auto [lon, lat] = CellCentre(record.mesh, row, column);
            points.precision(12);
            points << lon << ' ' << lat << '\n';
            expected.push_back(Expected(record.codes[static_cast<std::size_t>(10 * row + column)]));
        }
    // A cell beside a record, the middle of the missing mesh 5338, and a
    // mesh inside the bounding box that has no record.
    for (const auto& [mesh, row, column] : {std::tuple("53390001", 0, 0), {"53384455", 5, 5}, {"52384455", 5, 5}}) {
        const auto [lon, lat] = CellCentre(mesh, row, column);
        points << lon << ' ' << lat << '\n';
        expected.push_back(0);
    }

    const ToolRun run = RunTool({"gdallocationinfo", "-valonly", "-geoloc", path_.string()}, points.str());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream values(run.out);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        int value = -1;
        values >> value;
        EXPECT_EQ(value, expected[i]) << "point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KasumidaFiles,
                         ::testing::Values(FileCase{"Unified1976CrLf", false, Layout::Survey1976, "\r\n"},
                                           FileCase{"Unified1976Lf", false, Layout::Survey1976, "\n"},
                                           FileCase{"Unified2006CrLf", false, Layout::Survey2006, "\r\n"},
                                           FileCase{"Unified2006Lf", false, Layout::Survey2006, "\n"},
                                           FileCase{"Lus", true, Layout::Survey1976, "\r\n"}),
                         [](const auto& param) { return std::string(param.param.label); });

std::string Wkt(const QJsonObject& info)
{
    return info["coordinateSystem"].toObject()["wkt"].toString().toStdString();
}

// Each survey's own class names, as its published code list gives them.
const std::map<int, std::string> kEarlyNames{
    {1, "田"},
    {2, "畑"},
    {3, "果樹園"},
    {4, "その他の樹木畑"},
    {5, "森林"},
    {6, "荒地"},
    {7, "建物用地A（中高層の建物）"},
    {8, "建物用地B（低層の建物）"},
    {9, "幹線交通用地"},
    {10, "その他の用地"},
    {11, "湖沼"},
    {12, "河川地A（河川敷）"},
    {13, "河川地B（河川敷内の人工利用地）"},
    {14, "海浜"},
    {15, "海水域"},
};
const std::map<int, std::string> k1987Names{
    {1, "田"},    {2, "畑"},          {3, "果樹園"},       {4, "その他の樹木畑"}, {5, "森林"},   {6, "荒地"},
    {7, "建物用地"}, {9, "幹線交通用地"}, {10, "その他の用地"}, {11, "内水地"},       {14, "海浜"}, {15, "海水域"},
};
const std::map<int, std::string> kLaterNames{
    {0, "解析範囲外"}, {1, "田"},          {2, "その他の農用地"}, {5, "森林"},  {6, "荒地"},    {7, "建物用地"},
    {9, "幹線交通用地"}, {10, "その他の用地"}, {11, "河川地及び湖沼"}, {14, "海浜"}, {15, "海水域"}, {16, "ゴルフ場"},
};

double Hue(const QJsonValue& entry)
{
    const QJsonArray rgb = entry.toArray();
    return QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt()).hueF() * 360;
}

double HueDistance(double a, double b)
{
    const double d = std::fabs(a - b);
    return std::min(d, 360 - d);
}

// The names and colours of every code a cell can hold follow the survey the
// header's data code names. A code its survey does not define keeps its
// value under a name that reads as unexpected, and no two codes share a
// colour; a data code no list describes names no class. Nodata 0 is
// transparent, and named 解析範囲外 only where the survey has that class.
TEST(KasumidaDriver, ClassesFollowTheSurveyOfTheDataCode)
{
    const struct {
        const char* dataCode;
        const std::map<int, std::string>* names;  // nullptr: no survey known
        const char* classification;
        int highestCode;  // where the colour table ends
    } cases[] = {
        {"L03-51M", &kEarlyNames, "1976", 15},           {"L03-62M", &k1987Names, "1987", 15},
        {"L03-03M", &kLaterNames, "1991_1997_2006", 16}, {"L03-09M", &kLaterNames, "1991_1997_2006", 16},
        {"L03-18M", &kLaterNames, "1991_1997_2006", 16}, {"L03-99M", nullptr, "UNKNOWN", 16},
    };
    TempDir scratch;
    for (const auto& c : cases) {
        std::string text = UnifiedFile(Layout::Survey1976, Records(), "\r\n");
        text.replace(13, 10, Blanks(c.dataCode, 10));
        const std::filesystem::path path = scratch / "L03-classes-jgd.dat";
        WriteBytes(path, text);
        const ToolRun run = RunTool({"gdalinfo", "-json", path.string()});
        ASSERT_EQ(run.exitCode, 0) << c.dataCode << ": " << run.err;
        EXPECT_EQ(run.err.find("Warning") != std::string::npos, c.names == nullptr) << c.dataCode << ": " << run.err;
        const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
        EXPECT_EQ(info["metadata"].toObject()[""].toObject()["CLASSIFICATION"].toString(), c.classification);

        const QJsonObject band = info["bands"].toArray()[0].toObject();
        const QJsonArray names = band["categories"].toArray();
        const QJsonArray colors = band["colorTable"].toObject()["entries"].toArray();
        ASSERT_EQ(names.size(), c.highestCode + 1) << c.dataCode;
        ASSERT_EQ(colors.size(), c.highestCode + 1) << c.dataCode;
        for (int code = 0; code <= c.highestCode; ++code) {
            // A value no class of a known survey uses is transparent and
            // unnamed, as 0 is; a survey no list gives names every value.
            const auto known = c.names ? c.names->find(code) : kEarlyNames.end();
            const bool named = c.names ? known != c.names->end() : code != 0;
            const std::string expected = !named ? "" : c.names ? known->second : "未定義のコード " + std::to_string(code);
            EXPECT_EQ(names[code].toString().toStdString(), expected) << c.dataCode << " code " << code;
            for (int other = 0; other < code; ++other)
                EXPECT_NE(colors[code], colors[other]) << c.dataCode << " codes " << other << " and " << code;
            EXPECT_EQ(colors[code].toArray()[3].toInt(), code == 0 || !named ? 0 : 255) << c.dataCode << " code " << code;
        }
        if (c.names == &kEarlyNames) {
            // The classes the later surveys merged keep their family's hue.
            EXPECT_LT(HueDistance(Hue(colors[8]), Hue(colors[7])), 20) << c.dataCode;
            EXPECT_LT(HueDistance(Hue(colors[12]), Hue(colors[11])), 20) << c.dataCode;
            EXPECT_LT(HueDistance(Hue(colors[13]), Hue(colors[11])), 20) << c.dataCode;
        }
    }

    // A .lus file keeps the window's colours and legend names exactly, and
    // offers no code 16, which it cannot hold.
    std::string lus;
    for (const MeshRecord& record : Records())
        lus += LusRecord(record);
    WriteBytes(scratch / "a.lus", lus);
    const QJsonObject band = GdalInfo((scratch / "a.lus").string())["bands"].toArray()[0].toObject();
    const QJsonArray names = band["categories"].toArray();
    const QJsonArray colors = band["colorTable"].toObject()["entries"].toArray();
    ASSERT_EQ(colors.size(), 16);
    LandUseColorTable window{};
    InitLandUseColors(window);
    for (int code = 0; code <= 15; ++code) {
        const Rgb rgb = window[static_cast<std::size_t>(code)];
        EXPECT_EQ(colors[code].toArray(), (QJsonArray{rgb.r, rgb.g, rgb.b, code == 0 ? 0 : 255})) << "code " << code;
    }
    EXPECT_EQ(names[0].toString(), QString()) << "no class of its own";
    for (const LegendEntry& entry : LegendEntries())
        EXPECT_EQ(names[entry.code].toString().toStdString(), entry.name) << "code " << entry.code;
    // Codes 8, 12 and 13 are painted as building land and inland water, and
    // named so.
    EXPECT_EQ(names[8].toString().toStdString(), "建物用地");
    EXPECT_EQ(names[12].toString().toStdString(), "内水地");
    EXPECT_EQ(names[13].toString().toStdString(), "内水地");
}

TEST(KasumidaDriver, DatumFollowsTheFileNameUnlessTheOptionSays)
{
    TempDir scratch;
    const std::string unified = UnifiedFile(Layout::Survey2006, Records(), "\r\n");
    std::string lus;
    for (const MeshRecord& record : Records())
        lus += LusRecord(record);
    const struct {
        const char* name;
        const char* option;
        std::string crs;
    } cases[] = {
        {"L03-18M-13-jgd.dat", nullptr, "4612"},      {"L03-18M-13-JGD.DAT", nullptr, "4612"},
        {"L03-18M-13-tky.dat", nullptr, kTokyoBound}, {"L03-18M-13.dat", nullptr, kTokyoBound},
        {"tokyo.lus", nullptr, kTokyoBound},          {"L03-18M-13-jgd.dat", "DATUM=TOKYO", kTokyoBound},
        {"L03-18M-13-tky.dat", "DATUM=JGD2000", "4612"}, {"L03-18M-13-tky.dat", "DATUM=jgd2011", "6668"},
        {"tokyo.lus", "DATUM=JGD2011", "6668"},       {"TOKYO.LUS", nullptr, kTokyoBound},
    };
    for (const auto& c : cases) {
        const std::filesystem::path path = scratch / c.name;
        WriteBytes(path, EQUAL(path.extension().c_str(), ".lus") ? lus : unified);
        std::vector<std::string> options;
        if (c.option)
            options = {"-oo", c.option};
        EXPECT_EQ(CrsCode(Wkt(GdalInfo(path.string(), options))), c.crs) << c.name << ' ' << (c.option ? c.option : "");
        std::filesystem::remove(path);
    }

    WriteBytes(scratch / "a-jgd.dat", unified);
    const ToolRun run = RunTool({"gdalinfo", "-oo", "DATUM=WGS84", (scratch / "a-jgd.dat").string()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("DATUM=WGS84"), std::string::npos) << run.err;
}


// PROJ's geocentric shift from the Tokyo datum to JGD2000 (EPSG:15483), as
// an explicit pipeline, so that the expectation needs neither the driver nor
// PROJ's choice among operations: longitude and latitude in degrees.
std::vector<std::pair<double, double>> TokyoToJgd2000(const std::vector<std::pair<double, double>>& points)
{
    std::ostringstream input;
    input.precision(12);
    for (const auto& [lon, lat] : points)
        input << lon << ' ' << lat << " 0 0\n";
    const ToolRun run =
        RunTool({"cct", "-d", "10", "+proj=pipeline", "+step", "+proj=unitconvert", "+xy_in=deg", "+xy_out=rad",
                 "+step", "+proj=push", "+v_3", "+step", "+proj=cart", "+ellps=bessel", "+step", "+proj=helmert",
                 "+x=-146.414", "+y=507.337", "+z=680.507", "+step", "+inv", "+proj=cart", "+ellps=GRS80", "+step",
                 "+proj=pop", "+v_3", "+step", "+proj=unitconvert", "+xy_in=rad", "+xy_out=deg"},
                input.str());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream output(run.out);
    std::vector<std::pair<double, double>> result;
    for (double lon = 0, lat = 0, z = 0, t = 0; output >> lon >> lat >> z >> t;)
        result.emplace_back(lon, lat);
    EXPECT_EQ(result.size(), points.size()) << run.out << run.err;
    return result;
}

// Pairs of coordinates through gdaltransform, one pair a line.
std::vector<std::pair<double, double>> Transform(std::vector<std::string> args,
                                                 const std::vector<std::pair<double, double>>& points)
{
    std::ostringstream input;
    input.precision(12);
    for (const auto& [x, y] : points)
        input << x << ' ' << y << '\n';
    args.insert(args.begin(), {"gdaltransform", "-output_xy"});
    const ToolRun run = RunTool(args, input.str());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream output(run.out);
    std::vector<std::pair<double, double>> result;
    for (double x = 0, y = 0; output >> x >> y;)
        result.emplace_back(x, y);
    EXPECT_EQ(result.size(), points.size()) << run.out << run.err;
    return result;
}

// Tokyo-datum data lands where PROJ's Helmert shift from Tokyo to JGD2000
// puts it, in every kind of target a GIS project uses: JGD2011 (for which
// PROJ would otherwise want the official grid, and QGIS then shifts
// nothing), JGD2000, WGS 84, Web Mercator and plane rectangular zones of
// both JGD realisations. Checked on the driver's own transformation and on
// gdalwarp's output, cell by cell.
TEST(KasumidaDriver, TokyoDatumLandsWhereTheHelmertShiftPutsIt)
{
    TempDir scratch;
    std::vector<MeshRecord> records;
    for (int row = 4; row <= 6; ++row)
        for (int column = 4; column <= 6; ++column)
            records.push_back(Patterned("533945" + std::to_string(row) + std::to_string(column), row * column));
    const std::filesystem::path path = scratch / "L03-09M-34-tky.dat";
    WriteBytes(path, UnifiedFile(Layout::Survey2006, records, "\r\n"));

    // Cells of the middle third-level mesh 53394555, far enough from its
    // neighbours that the 430 m shift stays among the records.
    const std::pair<int, int> cells[] = {{2, 3}, {5, 5}, {8, 6}, {4, 0}};
    std::vector<std::pair<double, double>> tokyo, pixels;
    std::vector<int> codes;
    for (const auto& [row, column] : cells) {
        const auto [lon, lat] = CellCentre("53394555", row, column);
        tokyo.emplace_back(lon, lat);
        pixels.emplace_back((lon - 139.0) * 800, (36.0 - lat) * 1200);
        codes.push_back(records[4].codes[static_cast<std::size_t>(10 * row + column)]);
    }
    const std::vector<std::pair<double, double>> jgd2000 = TokyoToJgd2000(tokyo);
    ASSERT_EQ(jgd2000.size(), tokyo.size());

    const struct {
        const char* crs;
        bool geographic;
    } targets[] = {{"EPSG:6668", true},  {"EPSG:4612", true},  {"EPSG:4326", true},
                   {"EPSG:3857", false}, {"EPSG:2451", false}, {"EPSG:6677", false}};
    for (const auto& target : targets) {
        const auto placed = Transform({path.string(), "-t_srs", target.crs}, pixels);
        const auto expected = Transform({"-s_srs", "EPSG:4612", "-t_srs", target.crs}, jgd2000);
        ASSERT_EQ(placed.size(), expected.size()) << target.crs;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const double metresPerUnitX =
                target.geographic ? 111320.0 * std::cos(expected[i].second * M_PI / 180) : 1.0;
            const double metresPerUnitY = target.geographic ? 110950.0 : 1.0;
            const double east = (placed[i].first - expected[i].first) * metresPerUnitX;
            const double north = (placed[i].second - expected[i].second) * metresPerUnitY;
            EXPECT_LT(std::hypot(east, north), 10.0) << target.crs << " cell " << i << ": " << east << " m east, "
                                                     << north << " m north of the shift's place";
        }

        const std::filesystem::path warped = scratch / "warped.tif";
        std::filesystem::remove(warped);
        // Pixels a quarter of a cell wide, so that the nearest cell to any
        // pixel's centre is the cell under the point asked for; only the
        // records' surroundings.
        const std::vector<std::string> resolution =
            target.geographic ? std::vector<std::string>{"0.0003125", "0.000208333333"}
                              : std::vector<std::string>{"25", "25"};
        const ToolRun warp = RunTool({"gdalwarp", "-q", "-r", "near", "-t_srs", target.crs, "-tr", resolution[0],
                                      resolution[1], "-te_srs", "EPSG:4612", "-te", "139.66", "35.69", "139.72",
                                      "35.73", path.string(), warped.string()});
        ASSERT_EQ(warp.exitCode, 0) << target.crs << ": " << warp.err;
        std::ostringstream points;
        points.precision(12);
        for (const auto& [lon, lat] : jgd2000)
            points << lon << ' ' << lat << '\n';
        const ToolRun values = RunTool({"gdallocationinfo", "-valonly", "-wgs84", warped.string()}, points.str());
        std::istringstream read(values.out);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            int value = -1;
            read >> value;
            EXPECT_EQ(value, codes[i]) << target.crs << " cell " << i << values.err;
        }
    }
}

int Count(std::string_view text, std::string_view part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(KasumidaDriver, SkippedRecordsAreCountedAndWarnedOnce)
{
    TempDir scratch;
    const std::filesystem::path path = scratch / "L03-51M-skips.dat";
    std::string tooShort = UnifiedRecord(Layout::Survey1976, Patterned("53390101", 1));
    tooShort.pop_back();
    std::string tooLong = UnifiedRecord(Layout::Survey1976, Patterned("53390102", 2)) + "1";
    std::string badCode = UnifiedRecord(Layout::Survey1976, Patterned("53390103", 3));
    badCode.back() = 'H';
    WriteBytes(path, UnifiedFile(Layout::Survey1976, Records(), "\r\n", {tooShort, badCode, tooLong}));

    const ToolRun run = RunTool({"gdalinfo", "-json", path.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Count(run.err, "Warning"), 1) << run.err;
    EXPECT_NE(run.err.find("3 records skipped"), std::string::npos) << run.err;
    const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    const QJsonObject metadata = info["metadata"].toObject()[""].toObject();
    EXPECT_EQ(metadata["RECORDS"].toString(), "4");
    EXPECT_EQ(metadata["SKIPPED_RECORDS"].toString(), "3");
    EXPECT_FALSE(metadata["SKIPPED_REASONS"].toString().isEmpty());

    // The records around the skipped ones are still in place.
    const auto [lon, lat] = CellCentre("53390000", 3, 4);
    const ToolRun value = RunTool({"gdallocationinfo", "-valonly", "-geoloc", path.string(), std::to_string(lon),
                                   std::to_string(lat)});
    EXPECT_EQ(std::stoi(value.out), Records()[0].codes[34]) << value.err;
}

TEST(KasumidaDriver, TranslatesToGeoTiffAndPng)
{
    TempDir scratch;
    const std::filesystem::path source = scratch / "L03-18M-t-jgd.dat";
    WriteBytes(source, UnifiedFile(Layout::Survey2006, Records(), "\n"));

    const std::filesystem::path tiff = scratch / "out.tif";
    const ToolRun translated = RunTool({"gdal_translate", "-of", "GTiff", source.string(), tiff.string()});
    ASSERT_EQ(translated.exitCode, 0) << translated.err;
    const QJsonObject from = GdalInfo(source.string(), {"-checksum"});
    const QJsonObject to = GdalInfo(tiff.string(), {"-checksum"});
    EXPECT_EQ(to["driverShortName"].toString(), "GTiff");
    EXPECT_EQ(to["geoTransform"], from["geoTransform"]);
    EXPECT_TRUE(Wkt(to).ends_with("ID[\"EPSG\",4612]]")) << Wkt(to);
    const QJsonObject fromBand = from["bands"].toArray()[0].toObject();
    const QJsonObject toBand = to["bands"].toArray()[0].toObject();
    EXPECT_EQ(toBand["checksum"], fromBand["checksum"]);
    EXPECT_NE(fromBand["checksum"].toInt(), 0);
    EXPECT_EQ(toBand["colorTable"].toObject()["entries"].toArray()[16],
              fromBand["colorTable"].toObject()["entries"].toArray()[16]);
    EXPECT_EQ(toBand["noDataValue"].toDouble(-1), 0.0);

    // A PNG read back by Qt: every patterned cell in its class colour, at the
    // pixel the mesh code gives on the 3200 x 2400 grid.
    const std::filesystem::path png = scratch / "out.png";
    const ToolRun asPng = RunTool({"gdal_translate", "-of", "PNG", source.string(), png.string()});
    ASSERT_EQ(asPng.exitCode, 0) << asPng.err;
    const QImage image = DecodeImage(png);
    ASSERT_EQ(image.size(), QSize(3200, 2400));
    const Classification& classes = ClassificationOf(Survey::Of1991);
    for (const MeshRecord& record : Records())
        for (int k = 0; k < 100; ++k) {
            const auto [lon, lat] = CellCentre(record.mesh, k / 10, k % 10);
            const int x = static_cast<int>(std::floor((lon - 137.0) * 800));
            const int y = static_cast<int>(std::floor((36.0 - lat) * 1200));
            const int code = record.codes[static_cast<std::size_t>(k)];
            ASSERT_EQ(PixelOf(image, x, y), classes.colors[static_cast<std::size_t>(code)]) << record.mesh << " cell " << k;
        }
    EXPECT_EQ(PixelOf(image, 1200, 400), kBlack) << "the missing mesh 5338";
}

// A .lus file in one first-level mesh, expanded to RGB by GDAL, is the very
// picture the window saves as a BMP.
TEST(KasumidaDriver, SampleExpandsToTheWindowsBitmap)
{
    TempDir scratch;
    const std::filesystem::path png = scratch / "sample.png";
    const ToolRun run = RunTool({"gdal_translate", "-expand", "rgb", "-of", "PNG", KASUMIDA_SAMPLE_LUS, png.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    LandUseColorTable colors{};
    InitLandUseColors(colors);
    RasterSurface map(kMapSize, kMapSize, kBlack);
    RenderLandUseMap(KASUMIDA_SAMPLE_LUS, map, colors, [](std::string_view) { return JobControl::Continue; });
    const std::filesystem::path bmp = scratch / "sample.bmp";
    map.SaveBitmap(bmp);

    const QImage expanded = DecodeImage(png);
    const QImage window = DecodeImage(bmp);
    ASSERT_EQ(expanded.size(), QSize(800, 800));
    ASSERT_EQ(window.size(), QSize(800, 800));
    int differences = 0;
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            if (PixelOf(expanded, x, y) != PixelOf(window, x, y) && ++differences <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << PixelOf(expanded, x, y) << " against the window's "
                              << PixelOf(window, x, y);
    EXPECT_EQ(differences, 0);
}

TEST(KasumidaDriver, ReadsInsideAZipArchiveAsDownloaded)
{
    TempDir scratch;
    WriteBytes(scratch / "L03-51M-13-jgd.dat", UnifiedFile(Layout::Survey1976, Records(), "\r\n"));
    const std::filesystem::path zip = scratch / "L03-51M-13.zip";
    const ToolRun zipped = RunTool({"zip", "-j", "-q", zip.string(), (scratch / "L03-51M-13-jgd.dat").string()});
    ASSERT_EQ(zipped.exitCode, 0) << zipped.err;
    std::filesystem::remove(scratch / "L03-51M-13-jgd.dat");

    const std::string inside = "/vsizip/" + zip.string() + "/L03-51M-13-jgd.dat";
    const QJsonObject info = GdalInfo(inside);
    EXPECT_EQ(info["driverShortName"].toString(), "KASUMIDA");
    EXPECT_EQ(info["size"].toArray(), (QJsonArray{3200, 2400}));
    EXPECT_TRUE(Wkt(info).ends_with("ID[\"EPSG\",4612]]"));
    const auto [lon, lat] = CellCentre("51402608", 6, 1);
    const ToolRun value =
        RunTool({"gdallocationinfo", "-valonly", "-geoloc", inside, std::to_string(lon), std::to_string(lat)});
    EXPECT_EQ(std::stoi(value.out), Records()[3].codes[61]) << value.err;
}

TEST(KasumidaDriver, LeavesOtherFilesToOtherDrivers)
{
    ASSERT_EQ(RunTool({"gdalinfo", "--format", "KASUMIDA"}).exitCode, 0) << "the plugin is not loaded";
    TempDir scratch;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"notes.lus", "This is not land-use data.\r\nNor is this line.\r\n"},
        {"notes.dat", "This is not land-use data.\r\n"},
        {"numbers.dat", "12345678 90 12\n"},
        {"header-like.txt", "HEADER MLIT L03-18M\r\n"},
        {"empty.lus", ""},
        // A .lus record under another name is not claimed by its content alone.
        {"record.txt", LusRecord(Records()[0])},
    };
    for (const auto& c : cases) {
        WriteBytes(scratch / c.name, c.bytes);
        const ToolRun run = RunTool({"gdalinfo", (scratch / c.name).string()});
        EXPECT_EQ(run.exitCode, 1) << c.name << ": " << run.out;
        EXPECT_NE(run.err.find("not recognized as a supported file format"), std::string::npos)
            << c.name << ": " << run.err;
    }

    // GDAL's own formats keep their drivers.
    const std::filesystem::path tiff = scratch / "x.tif";
    WriteBytes(scratch / "a-jgd.dat", UnifiedFile(Layout::Survey2006, Records(), "\n"));
    ASSERT_EQ(RunTool({"gdal_translate", (scratch / "a-jgd.dat").string(), tiff.string()}).exitCode, 0);
    EXPECT_EQ(GdalInfo(tiff.string())["driverShortName"].toString(), "GTiff");
}

// Each unified sample holds every class of its survey and no code its
// survey does not define.
TEST(KasumidaDriver, UnifiedSamplesHoldEveryClassOfTheirSurvey)
{
    const struct {
        const char* path;
        int width, height;
        const char* crs;
        const char* meshes;
        const char* dataCode;
        const std::map<int, std::string>& names;
    } cases[] = {
        {KASUMIDA_SAMPLE_DAT, 2400, 1600, "4612", "5133 5235", "L03-18M", kLaterNames},
        {KASUMIDA_SAMPLE_EARLY, 800, 800, kTokyoBound, "5133", "L03-51M", kEarlyNames},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool({"gdalinfo", "-json", "-hist", c.path});
        ASSERT_EQ(run.exitCode, 0) << c.path << ": " << run.err;
        EXPECT_EQ(run.err, "") << c.path;
        const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
        EXPECT_EQ(info["size"].toArray(), (QJsonArray{c.width, c.height})) << c.path;
        EXPECT_EQ(CrsCode(Wkt(info)), c.crs) << c.path;
        const QJsonObject metadata = info["metadata"].toObject()[""].toObject();
        EXPECT_EQ(metadata["FIRST_LEVEL_MESHES"].toString(), c.meshes) << c.path;
        EXPECT_EQ(metadata["DATA_CODE"].toString(), c.dataCode) << c.path;
        EXPECT_EQ(metadata["SKIPPED_RECORDS"].toString(), "0") << c.path;
        const QJsonArray buckets =
            info["bands"].toArray()[0].toObject()["histogram"].toObject()["buckets"].toArray();
        ASSERT_EQ(buckets.size(), 256);
        for (int code = 1; code < 256; ++code)
            EXPECT_EQ(buckets[code].toDouble() > 0, c.names.contains(code)) << c.path << " code " << code;
    }
}

// Files that announce themselves as land-use data (layer code H, data code
// L03-…) but cannot be read say why, through GDAL's error handler; nothing
// crashes.
TEST(KasumidaDriver, MalformedHeaderIsAClearError)
{
    TempDir scratch;
    const std::string good = UnifiedHeader(Layout::Survey2006, 5);
    const std::string records = [] {
        std::string text;
        for (const MeshRecord& record : Records())
            text += UnifiedRecord(Layout::Survey2006, record) + "\r\n";
        return text;
    }();
    auto with = [&](std::size_t at, std::string_view field) { return std::string(good).replace(at, field.size(), field); };
    const struct {
        const char* label;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"line length not a number", with(29, "01X0") + "\r\n" + records, "characters per line are not a number"},
        {"line length of the other layout", with(29, "0237") + "\r\n" + records, "second line"},
        {"line length too small", with(29, "0099") + "\r\n" + records, "fewer than"},
        {"kind not mesh", with(23, " 5") + "\r\n" + records, "kind of data is not 4"},
        {"year not a number", with(25, "20O6") + "\r\n" + records, "year is not a number"},
        {"header cut short", good.substr(0, 20) + "\r\n" + records, "shorter than 33"},
        {"no record placed", good + "\r\n" + std::string(120, '#') + "\r\n" + std::string(120, 'M') + "\r\n",
         "no record of land-use data can be placed"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path path = scratch / "L03-18M-bad-jgd.dat";
        WriteBytes(path, c.bytes);
        const ToolRun run = RunTool({"gdalinfo", path.string()});
        EXPECT_EQ(run.exitCode, 1) << c.label << ": " << run.err;
        EXPECT_NE(run.err.find("ERROR"), std::string::npos) << c.label << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.label << ": " << run.err;
    }
}

// Cells that hardly compress, so that an archive's deflate data is long
// enough to damage in its middle.
std::vector<MeshRecord> NoisyRecords(int count)
{
    std::vector<MeshRecord> records;
    std::uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        MeshRecord record{"5339" + Digits(i / 100 % 8 * 1000 + i % 100, 4), {}};
        for (int& code : record.codes) {
            state = state * 1664525u + 1013904223u;
            code = 1 + static_cast<int>(state >> 24) % 16;
        }
        records.push_back(record);
    }
    return records;
}

// A file whose compressed data is damaged or cut short never opens as
// sound: the open fails with the archive layer's own error, and so does a
// copy, with a non-zero exit.
TEST(KasumidaDriver, DamagedArchivesFailToOpenWithGdalsError)
{
    TempDir scratch;
    const std::string name = "L03-51M-13-tky.dat";
    WriteBytes(scratch / name, UnifiedFile(Layout::Survey1976, NoisyRecords(800), "\r\n"));
    ASSERT_EQ(RunTool({"zip", "-j", "-q", (scratch / "a.zip").string(), (scratch / name).string()}).exitCode, 0);
    ASSERT_EQ(RunTool({"gzip", "-k", (scratch / name).string()}).exitCode, 0);

    std::string zip = ReadBytes(scratch / "a.zip");
    for (std::size_t at = zip.size() / 2; at < zip.size() / 2 + 16; ++at)
        zip[at] = static_cast<char>(zip[at] ^ 0x5A);
    WriteBytes(scratch / "damaged.zip", zip);
    const std::string gz = ReadBytes(scratch / (name + ".gz"));
    WriteBytes(scratch / "half.dat.gz", gz.substr(0, gz.size() / 2));

    // The sound archives open, so that the failures below are the damage's.
    for (const std::string& sound : {"/vsizip/" + (scratch / "a.zip").string() + "/" + name,
                                     "/vsigzip/" + (scratch / (name + ".gz")).string()})
        EXPECT_EQ(GdalInfo(sound)["metadata"].toObject()[""].toObject()["RECORDS"].toString(), "800") << sound;

    for (const std::string& damaged : {"/vsizip/" + (scratch / "damaged.zip").string() + "/" + name,
                                       "/vsigzip/" + (scratch / "half.dat.gz").string()}) {
        const ToolRun info = RunTool({"gdalinfo", damaged});
        EXPECT_EQ(info.exitCode, 1) << damaged << ": " << info.err;
        EXPECT_NE(info.err.find("decompression failed"), std::string::npos) << damaged << ": " << info.err;
        const ToolRun copy = RunTool({"gdal_translate", damaged, (scratch / "out.tif").string()});
        EXPECT_NE(copy.exitCode, 0) << damaged << ": " << copy.err;
    }
}

// The header counts the file's lines. A file holding fewer was cut short,
// one holding more is not the file the header describes: either way the
// records present are read, and one warning gives both numbers, which the
// metadata keeps.
TEST(KasumidaDriver, LineCountOfTheHeaderIsChecked)
{
    TempDir scratch;
    const std::string whole = UnifiedFile(Layout::Survey2006, Records(), "\r\n");  // 5 lines
    auto counting = [&](std::string_view count) { return std::string(whole).replace(33, 8, count); };
    const struct {
        const char* label;
        std::string bytes;
        const char* warning;  // nullptr: none
        const char* headerLines;
        const char* lines;
    } cases[] = {
        {"as announced", whole, nullptr, "5", "5"},
        {"cut short", counting("00000009"), "announces 9 lines but the file holds only 5", "9", "5"},
        {"cut inside a record", whole.substr(0, whole.size() - 200), "announces 5 lines but the file holds only 4",
         "5", "4"},
        {"more than announced", counting("00000004"), "announces 4 lines but the file holds 5", "4", "5"},
        {"no count", counting("        "), nullptr, "", "5"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path path = scratch / "L03-18M-lines-jgd.dat";
        WriteBytes(path, c.bytes);
        const ToolRun run = RunTool({"gdalinfo", "-json", path.string()});
        ASSERT_EQ(run.exitCode, 0) << c.label << ": " << run.err;
        const QJsonObject metadata =
            QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object()["metadata"].toObject()[""].toObject();
        EXPECT_EQ(metadata["HEADER_LINES"].toString(), c.headerLines) << c.label;
        EXPECT_EQ(metadata["LINES"].toString(), c.lines) << c.label;
        if (c.warning) {
            EXPECT_EQ(Count(run.err, c.warning), 1) << c.label << ": " << run.err;
        } else {
            EXPECT_EQ(run.err.find("lines"), std::string::npos) << c.label << ": " << run.err;
        }
    }
}

// GDAL's C API in this process, with the plugin just built.
class KasumidaApi : public PluginInProcess {};

TEST_F(KasumidaApi, RefusesUpdateAccess)
{
    const std::filesystem::path path = scratch_ / "L03-18M-u-jgd.dat";
    WriteBytes(path, UnifiedFile(Layout::Survey2006, Records(), "\n"));
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    CPLPopErrorHandler();
    EXPECT_EQ(dataset, nullptr);
    EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("does not support update access"), std::string::npos)
        << CPLGetLastErrorMsg();
    if (dataset)
        GDALClose(dataset);
}

// A file cut short after it was opened is a read error for the block, not a
// block of silent zeros.
TEST_F(KasumidaApi, FileCutShortAfterOpeningFailsTheBlock)
{
    // Enough records after the first mesh that its bytes lie beyond what
    // the C library's file buffer still holds after reading them.
    std::vector<MeshRecord> records{Records()[3]};
    for (int third = 0; third < 400; ++third)
        records.push_back(Patterned("5339" + Digits(third, 4), third));
    const std::filesystem::path path = scratch_ / "L03-51M-c.dat";
    WriteBytes(path, UnifiedFile(Layout::Survey1976, records, "\r\n"));
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    std::vector<std::uint8_t> block(800 * 800);
    ASSERT_EQ(GDALReadBlock(band, 0, 0, block.data()), CE_None) << "5339";

    std::filesystem::resize_file(path, 300);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    EXPECT_EQ(GDALReadBlock(band, 1, 2, block.data()), CE_Failure) << "5140";
    CPLPopErrorHandler();
    EXPECT_EQ(CPLGetLastErrorType(), CE_Failure);
    EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("5140"), std::string::npos) << CPLGetLastErrorMsg();
    // A missing mesh needs no bytes of the file.
    EXPECT_EQ(GDALReadBlock(band, 0, 1, block.data()), CE_None) << "5239";
    GDALClose(dataset);
}

// Meshes the file does not hold are reported empty, so that copies and
// statistics can pass them over; a window across both kinds says how much
// of it holds data.
TEST_F(KasumidaApi, MeshesNotInTheFileAreReportedEmpty)
{
    const std::filesystem::path path = scratch_ / "L03-51M-e.dat";
    WriteBytes(path, UnifiedFile(Layout::Survey1976, {Records()[0], Records()[3]}, "\n"));
    GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_NE(dataset, nullptr) << CPLGetLastErrorMsg();
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    ASSERT_EQ(GDALGetRasterBandXSize(band), 1600);
    ASSERT_EQ(GDALGetRasterBandYSize(band), 2400);

    struct Case {
        const char* label;
        int x, y, width, height;
        int status;
        double percent;
    };
    const Case cases[] = {
        {"5339 whole", 0, 0, 800, 800, GDAL_DATA_COVERAGE_STATUS_DATA, 100.0},
        {"5239 whole", 0, 800, 800, 800, GDAL_DATA_COVERAGE_STATUS_EMPTY, 0.0},
        {"5140 corner", 1000, 2000, 100, 50, GDAL_DATA_COVERAGE_STATUS_DATA, 100.0},
        {"across 5339 and 5340", 700, 100, 200, 10, GDAL_DATA_COVERAGE_STATUS_DATA | GDAL_DATA_COVERAGE_STATUS_EMPTY, 50.0},
        {"everything", 0, 0, 1600, 2400, GDAL_DATA_COVERAGE_STATUS_DATA | GDAL_DATA_COVERAGE_STATUS_EMPTY, 100.0 / 3},
    };
    for (const Case& c : cases) {
        double percent = -1;
        EXPECT_EQ(GDALGetDataCoverageStatus(band, c.x, c.y, c.width, c.height, 0, &percent), c.status) << c.label;
        EXPECT_NEAR(percent, c.percent, 1e-9) << c.label;
    }
    GDALClose(dataset);
}

}  // namespace
}  // namespace kasumida

namespace kasumida {
namespace {

// A file large enough to be indexed in two parts side by side, each read at
// its own offsets, gives what one pass through GDAL's memory files gives.
TEST_F(KasumidaApi, LargeFileIndexedInTwoPartsAsInOnePass)
{
    std::vector<MeshRecord> records;
    for (const char* mesh : {"5339", "5340", "5239", "5240"})
        for (int third = 0; third < 6400; third += third % 7 == 3 ? 2 : 1)
            records.push_back(Patterned(mesh + Digits(third / 800 * 1000 + third / 100 % 8 * 100 + third % 100, 4),
                                        third));
    const std::string text = UnifiedFile(Layout::Survey1976, records, "\r\n");
    ASSERT_GT(text.size(), 4u << 20);
    const std::filesystem::path path = scratch_ / "L03-51M-big.dat";
    WriteBytes(path, text);
    const char* memory = "/vsimem/L03-51M-big.dat";
    VSIFCloseL(VSIFileFromMemBuffer(memory, reinterpret_cast<GByte*>(const_cast<char*>(text.data())),
                                    static_cast<vsi_l_offset>(text.size()), FALSE));
    GDALDatasetH parts = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    GDALDatasetH whole = GDALOpenEx(memory, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_NE(parts, nullptr) << CPLGetLastErrorMsg();
    ASSERT_NE(whole, nullptr) << CPLGetLastErrorMsg();
    for (const char* item : {"RECORDS", "LINES", "FIRST_LEVEL_MESHES", "SKIPPED_RECORDS"})
        EXPECT_STREQ(GDALGetMetadataItem(parts, item, nullptr), GDALGetMetadataItem(whole, item, nullptr)) << item;
    EXPECT_EQ(std::string(GDALGetMetadataItem(parts, "RECORDS", nullptr)), std::to_string(records.size()));
    std::vector<std::uint8_t> fromParts(800 * 800), fromWhole(800 * 800);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            ASSERT_EQ(GDALReadBlock(GDALGetRasterBand(parts, 1), x, y, fromParts.data()), CE_None);
            ASSERT_EQ(GDALReadBlock(GDALGetRasterBand(whole, 1), x, y, fromWhole.data()), CE_None);
            EXPECT_EQ(fromParts, fromWhole) << x << ", " << y;
        }
    GDALClose(parts);
    GDALClose(whole);
    VSIUnlink(memory);
}

}  // namespace
}  // namespace kasumida
