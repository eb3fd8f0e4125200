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
#include "bench/subdivided_download.h"
#include "core/model/mesh_geometry.h"
#include "core/read/zip/zip_archive.h"
#include "tools/shapefile_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace kasumida;
using bench::Folder;

using bench::Edition;

struct Download {
    fs::path zip;
    std::string vsi;  // the zip as GDAL's folder
    std::string shp;  // the shapefile inside it
};

Download MakeDownload(const Edition& edition)
{
    const fs::path folder = Folder() / edition.zip;
    fs::create_directories(folder);
    const std::string base = (folder / edition.stem).string();
    const tools::ShapefileBytes shapefile = tools::WriteCellShapefile(bench::WholeMeshTable(edition), 0);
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
    static const Download download = MakeDownload(bench::kSubdivided2021);
    return download;
}

const Download& TheUrbanDownload()
{
    static const Download download = MakeDownload(bench::kUrban2016);
    return download;
}

// The floor: the .dbf inflated by the zip reader, then each record's mesh
// code and class code read where the header puts them, nothing checked; a
// class code is its hundreds, but for 0902 鉄道 (17) and, in the urban
// mesh, the codes its table of values gives.
void Floor(benchmark::State& state, const Download& download, bool urban)
{
    std::vector<std::uint8_t> cells(kMeshCells * kMeshCells);
    for (auto _ : state) {
        const auto archive = OpenFileSource(download.zip);
        const std::vector<ZipEntry> entries = ListZipEntries(*archive);
        const auto dbfEntry = std::find_if(entries.begin(), entries.end(),
                                           [](const ZipEntry& e) { return e.name.ends_with(".dbf"); });
        const std::vector<char> dbf = ExtractZipEntry(*archive, *dbfEntry, std::uint64_t{1} << 30);
        bench::ScanSubdividedTable(dbf, cells, urban);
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
