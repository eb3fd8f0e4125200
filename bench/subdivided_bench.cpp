// A subdivided-mesh download of 2021 as the portal packs it (630,000 cells of
// first-level mesh 5339: one second-level mesh without land), and an urban
// one of 2016 of as many cells (its seventeen classes, its field names in
// Shift_JIS), side by side in interleaved rounds: opening each zip and
// reading its raster through the driver; the floor, inflating the .dbf and a
// bare scan of its two fields into an 800 x 800 array; and what a GIS user
// does today, gdal_rasterize of the 2021 shapefile's polygons, through GDAL's
// library and as the command.
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/model/mesh_geometry.h"
#include "core/read/zip/zip_archive.h"
#include "tools/shapefile_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace kasumida;
using bench::Folder;

struct Edition {
    const char* zip;     // the zip's name less ".zip", also its folder inside
    const char* stem;    // the shapefile's
    std::vector<tools::TextTable::Field> fields;
    std::vector<const char*> codes;
    const char* date;
    const char* prj;
};

const Edition kSubdivided2021{
    "L03-b-21_5339-jgd2011_GML",
    "L03-b-21_5339",
    {{"L03b_001", 10}, {"L03b_002", 4}, {"L03b_003", 8}},
    {"0100", "0200", "0500", "0600", "0700", "0901", "0902", "1000", "1100", "1400", "1500", "1600"},
    "20210401",
    "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
};

// メッシュ, 土地利用種, 撮影年月日 in Shift_JIS, without a .cpg.
const Edition kUrban2016{
    "L03-b-u-16_5339-jgd_GML",
    "L03-b-u-16_5339",
    {{"\x83\x81\x83\x62\x83\x56\x83\x85", 10},
     {"\x93\x79\x92\x6e\x97\x98\x97\x70\x8e\xed", 4},
     {"\x8e\x42\x89\x65\x94\x4e\x8c\x8e\x93\xfa", 8}},
    {"0100", "0200", "0500", "0600", "0701", "0702", "0703", "0704", "0901", "0902", "1001", "1002", "1003", "1100",
     "1400", "1500", "1600"},
    "20160401",
    "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]",
};

struct Download {
    fs::path zip;
    std::string vsi;  // the zip as GDAL's folder
    std::string shp;  // the shapefile inside it
};

// Classes in runs along the rows, as land lies: fields and towns, not noise.
const char* CodeOf(const Edition& edition, int south, int west)
{
    return edition.codes[static_cast<std::size_t>((south / 7 + west / 13 + (south * west) / 997) % edition.codes.size())];
}

Download MakeDownload(const Edition& edition)
{
    const fs::path folder = Folder() / edition.zip;
    fs::create_directories(folder);
    const std::string base = (folder / edition.stem).string();
    tools::TextTable table;
    table.fields = edition.fields;
    char mesh[16];
    for (int q = 0; q < 8; ++q)
        for (int r = 0; r < 8; ++r) {
            if (q == 7 && r == 7)
                continue;  // sea without a cell
            for (int s = 0; s < 10; ++s)
                for (int t = 0; t < 10; ++t)
                    for (int i = 0; i < 10; ++i)
                        for (int j = 0; j < 10; ++j) {
                            std::snprintf(mesh, sizeof mesh, "5339%d%d%d%d%d%d", q, r, s, t, i, j);
                            table.records.push_back(
                                {mesh, CodeOf(edition, q * 100 + s * 10 + i, r * 100 + t * 10 + j), edition.date});
                        }
        }
    const tools::ShapefileBytes shapefile = tools::WriteCellShapefile(table, 0);
    bench::WriteInOneGo(base + ".shp", shapefile.shp);
    bench::WriteInOneGo(base + ".shx", shapefile.shx);
    bench::WriteInOneGo(base + ".dbf", shapefile.dbf);
    bench::WriteInOneGo(base + ".prj", edition.prj);
    Download made;
    made.zip = Folder() / (std::string(edition.zip) + ".zip");
    const std::string zip =
        "cd '" + Folder().string() + "' && zip -q -r '" + made.zip.string() + "' " + edition.zip;
    if (std::system(zip.c_str()) != 0)
        throw std::runtime_error("zip failed");
    fs::remove_all(folder);
    bench::WriteInOneGo(made.zip, bench::ReadWhole(made.zip));
    made.vsi = "/vsizip/" + made.zip.string();
    made.shp = made.vsi + "/" + edition.zip + "/" + edition.stem + ".shp";
    return made;
}

const Download& TheDownload()
{
    static const Download download = MakeDownload(kSubdivided2021);
    return download;
}

const Download& TheUrbanDownload()
{
    static const Download download = MakeDownload(kUrban2016);
    return download;
}

// The floor: the .dbf inflated by the zip reader, then each record's mesh
// code and class code read where the header puts them, nothing checked; a
// class code is its hundreds, but for 0902 鉄道 (17) and, in the urban
// mesh, the codes its table of values gives.
void Floor(benchmark::State& state, const Download& download, bool urban)
{
    // The urban codes by their hundreds (7 or 10) and units (1 to 4).
    std::array<std::array<std::uint8_t, 5>, 11> urbanValues{};
    urbanValues[7] = {7, 18, 19, 20, 21};
    urbanValues[10] = {10, 22, 23, 24, 0};
    std::vector<std::uint8_t> cells(kMeshCells * kMeshCells);
    for (auto _ : state) {
        const auto archive = OpenFileSource(download.zip);
        const std::vector<ZipEntry> entries = ListZipEntries(*archive);
        const auto dbfEntry = std::find_if(entries.begin(), entries.end(),
                                           [](const ZipEntry& e) { return e.name.ends_with(".dbf"); });
        const std::vector<char> dbf = ExtractZipEntry(*archive, *dbfEntry, std::uint64_t{1} << 30);
        const auto u16 = [&](std::size_t at) {
            return static_cast<std::size_t>(static_cast<unsigned char>(dbf[at]) |
                                            static_cast<unsigned char>(dbf[at + 1]) << 8);
        };
        const std::size_t records = u16(4) | u16(6) << 16, header = u16(8), length = u16(10);
        std::fill(cells.begin(), cells.end(), std::uint8_t{0});
        // The fields in the order written: the deletion flag, then 10 and 4 bytes.
        for (std::size_t n = 0; n < records; ++n) {
            const char* record = dbf.data() + header + n * length;
            const char* mesh = record + 1;
            const char* code = record + 11;
            const auto d = [&](int at) { return mesh[at] - '0'; };
            const int south = d(4) * 100 + d(6) * 10 + d(8);
            const int west = d(5) * 100 + d(7) * 10 + d(9);
            const int hundreds = (code[0] - '0') * 10 + (code[1] - '0');
            int value = code[1] == '9' && code[3] == '2' ? 17 : hundreds;
            if (urban && (hundreds == 7 || hundreds == 10))
                value = urbanValues[static_cast<std::size_t>(hundreds)][static_cast<std::size_t>(code[3] - '0')];
            cells[static_cast<std::size_t>(799 - south) * kMeshCells + static_cast<std::size_t>(west)] =
                static_cast<std::uint8_t>(value);
        }
        benchmark::DoNotOptimize(cells.data());
    }
}

void Driver(benchmark::State& state, const Download& download)
{
    std::vector<std::uint8_t> cells(kMeshCells * kMeshCells);
    for (auto _ : state) {
        GDALDatasetH dataset =
            GDALOpenEx(download.vsi.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        if (dataset == nullptr)
            throw std::runtime_error(CPLGetLastErrorMsg());
        if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, kMeshCells, kMeshCells, cells.data(),
                         kMeshCells, kMeshCells, GDT_Byte, 0, 0) != CE_None)
            throw std::runtime_error(CPLGetLastErrorMsg());
        GDALClose(dataset);
        benchmark::DoNotOptimize(cells.data());
    }
}

// gdal_rasterize -te … -ts 800 800 -a L03b_002 of the shapefile in the zip,
// into memory rather than a file, which only favours it.
void Rasterize(benchmark::State& state)
{
    const char* args[] = {"-of", "MEM", "-ot", "UInt16", "-te", "139", "35.3333333333333", "140", "36",
                          "-ts", "800", "800", "-a", "L03b_002", nullptr};
    GDALRasterizeOptions* options = GDALRasterizeOptionsNew(const_cast<char**>(args), nullptr);
    for (auto _ : state) {
        GDALDatasetH source =
            GDALOpenEx(TheDownload().shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        if (source == nullptr)
            throw std::runtime_error(CPLGetLastErrorMsg());
        GDALDatasetH raster = GDALRasterize("", nullptr, source, options, nullptr);
        if (raster == nullptr)
            throw std::runtime_error(CPLGetLastErrorMsg());
        GDALClose(raster);
        GDALClose(source);
    }
    GDALRasterizeOptionsFree(options);
}

// The command itself, as a user types it, writing a GeoTIFF.
void RasterizeCommand(benchmark::State& state)
{
    const std::string command = "gdal_rasterize -q -ot UInt16 -te 139 35.3333333333333 140 36 -ts 800 800 -a L03b_002 '" +
                                TheDownload().shp + "' '" + (Folder() / "rasterized.tif").string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("gdal_rasterize failed");
}

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("GDAL_DRIVER_PATH", KASUMIDA_GDAL_PLUGIN_DIR, 1);
    ::setenv("GDAL_PAM_ENABLED", "NO", 1);
    GDALAllRegister();
    benchmark::Initialize(&argc, argv);
    const int rounds = bench::RoundsFromEnvironment();
    bench::RegisterRounds(
        "Subdivided", rounds,
        {{"floor", [](benchmark::State& state) { Floor(state, TheDownload(), false); }},
         {"driver", [](benchmark::State& state) { Driver(state, TheDownload()); }},
         {"urban floor", [](benchmark::State& state) { Floor(state, TheUrbanDownload(), true); }},
         {"urban driver", [](benchmark::State& state) { Driver(state, TheUrbanDownload()); }},
         {"gdal_rasterize", Rasterize},
         {"gdal_rasterize command", RasterizeCommand}});
    for (const Download* download : {&TheDownload(), &TheUrbanDownload()})
        std::printf("download: %s, %.1f MiB\n", download->zip.filename().c_str(),
                    static_cast<double>(fs::file_size(download->zip)) / (1 << 20));
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintRatioHeader(rounds);
    bench::PrintRatio(reporter, "Subdivided", "driver", "floor", "<= 1.5");
    bench::PrintRatio(reporter, "Subdivided", "urban driver", "urban floor", "<= 1.5");
    bench::PrintRatio(reporter, "Subdivided", "gdal_rasterize", "driver", ">= 100");
    bench::PrintRatio(reporter, "Subdivided", "gdal_rasterize command", "driver", ">= 100");
    fs::remove_all(Folder());
    benchmark::Shutdown();
}
