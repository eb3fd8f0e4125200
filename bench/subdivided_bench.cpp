// A subdivided-mesh download of 2021 as the portal packs it (630,000 cells of
// first-level mesh 5339: one second-level mesh without land), side by side
// in interleaved rounds: opening the zip and reading its raster through the
// driver; the floor, inflating the .dbf and a bare scan of its two fields
// into an 800 x 800 array; and what a GIS user does today, gdal_rasterize of
// the shapefile's polygons, through GDAL's library and as the command.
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

constexpr const char* kStem = "L03-b-21_5339";
struct Download {
    fs::path zip;
    std::string vsi;  // the zip as GDAL's folder
    std::string shp;  // the shapefile inside it
};

const Download& TheDownload()
{
    static const Download download = [] {
        const fs::path folder = Folder() / "L03-b-21_5339-jgd2011_GML";
        fs::create_directories(folder);
        const std::string base = (folder / kStem).string();
        const tools::ShapefileBytes shapefile = tools::WriteCellShapefile(bench::WholeMeshTable(), 0);
        bench::WriteInOneGo(base + ".shp", shapefile.shp);
        bench::WriteInOneGo(base + ".shx", shapefile.shx);
        bench::WriteInOneGo(base + ".dbf", shapefile.dbf);
        bench::WriteInOneGo(base + ".prj",
                            "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,"
                            "298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]");
        Download made;
        made.zip = Folder() / "L03-b-21_5339-jgd2011_GML.zip";
        const std::string zip = "cd '" + Folder().string() + "' && zip -q -r '" + made.zip.string() +
                                "' L03-b-21_5339-jgd2011_GML";
        if (std::system(zip.c_str()) != 0)
            throw std::runtime_error("zip failed");
        fs::remove_all(folder);
        bench::WriteInOneGo(made.zip, bench::ReadWhole(made.zip));
        made.vsi = "/vsizip/" + made.zip.string();
        made.shp = made.vsi + "/L03-b-21_5339-jgd2011_GML/" + kStem + ".shp";
        return made;
    }();
    return download;
}

// The floor: the .dbf inflated by the zip reader, then each record's mesh
// code and class code read where the header puts them, nothing checked.
void Floor(benchmark::State& state)
{
    std::vector<std::uint8_t> cells(kMeshCells * kMeshCells);
    for (auto _ : state) {
        const auto archive = OpenFileSource(TheDownload().zip);
        const std::vector<ZipEntry> entries = ListZipEntries(*archive);
        const auto dbfEntry = std::find_if(entries.begin(), entries.end(),
                                           [](const ZipEntry& e) { return e.name.ends_with(".dbf"); });
        const std::vector<char> dbf = ExtractZipEntry(*archive, *dbfEntry, std::uint64_t{1} << 30);
        bench::ScanSubdividedTable(dbf, cells);
        benchmark::DoNotOptimize(cells.data());
    }
}

void Driver(benchmark::State& state)
{
    std::vector<std::uint8_t> cells(kMeshCells * kMeshCells);
    for (auto _ : state) {
        GDALDatasetH dataset =
            GDALOpenEx(TheDownload().vsi.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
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
    bench::RegisterRounds("Subdivided", rounds,
                          {{"floor", Floor},
                           {"driver", Driver},
                           {"gdal_rasterize", Rasterize},
                           {"gdal_rasterize command", RasterizeCommand}});
    std::printf("2021 download: %s, %.1f MiB\n", TheDownload().zip.filename().c_str(),
                static_cast<double>(fs::file_size(TheDownload().zip)) / (1 << 20));
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintRatioHeader(rounds);
    bench::PrintRatio(reporter, "Subdivided", "driver", "floor", "<= 1.5");
    bench::PrintRatio(reporter, "Subdivided", "gdal_rasterize", "driver", ">= 100");
    bench::PrintRatio(reporter, "Subdivided", "gdal_rasterize command", "driver", ">= 100");
    fs::remove_all(Folder());
    benchmark::Shutdown();
}
