// The GDAL driver on a national-size file in the unified text format (about
// 470,000 records of the 1976 layout over the first-level meshes of Japan):
// reading the file raw (the floor), opening it with the driver (the one scan
// that indexes it), and decoding every block through GDAL's API; the peak
// memory of gdalinfo -checksum with GDAL_CACHEMAX=64; and gdal_translate of
// one first-level mesh to GeoTIFF against the window's conversion.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gdal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/land_use_index.h"
#include "core/land_use_map.h"

extern "C" char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kasumida;

const fs::path& Folder()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "kasumida-gdal-bench-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

// Whether a first-level mesh (pp, uu) lies near the arc of the Japanese
// islands, drawn as a few straight pieces from Okinawa to eastern Hokkaido.
bool NearJapan(int pp, int uu)
{
    const double lat = (pp + 0.5) / 1.5;
    const double lon = uu + 100.5;
    static const double arc[][2] = {{127.7, 26.2}, {129.5, 28.5}, {130.5, 31.5}, {131.0, 33.5}, {133.0, 34.3},
                                    {135.5, 34.7}, {137.5, 35.2}, {139.8, 35.7}, {140.5, 37.5}, {141.0, 39.5},
                                    {140.8, 41.2}, {141.5, 43.0}, {143.0, 43.5}, {145.0, 43.5}};
    for (std::size_t i = 0; i + 1 < std::size(arc); ++i) {
        const double ax = arc[i][0], ay = arc[i][1], bx = arc[i + 1][0], by = arc[i + 1][1];
        const double t = std::clamp(((lon - ax) * (bx - ax) + (lat - ay) * (by - ay)) /
                                        ((bx - ax) * (bx - ax) + (by - ay) * (by - ay)), 0.0, 1.0);
        const double dx = lon - (ax + t * (bx - ax)), dy = lat - (ay + t * (by - ay));
        if (dx * dx + dy * dy < 0.9 * 0.9)
            return true;
    }
    return false;
}

std::string Digits(long long value, int width)
{
    std::string text = std::to_string(value);
    return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

struct National {
    fs::path path;
    std::uintmax_t bytes = 0;
    long long records = 0;
    int meshes = 0;
};

// 1976 layout: 237 characters, CR LF; the records of each first-level mesh
// together, as the downloaded files hold them.
const National& NationalFile()
{
    static const National national = [] {
        std::vector<int> meshes;
        for (int pp = 36; pp <= 68; ++pp)
            for (int uu = 22; uu <= 48; ++uu)
                if (NearJapan(pp, uu))
                    meshes.push_back(pp * 100 + uu);
        const long long perMesh = 470000 / static_cast<long long>(meshes.size());
        std::string body;
        long long records = 0;
        unsigned state = 2024;
        for (const int mesh : meshes)
            for (int third = 0; third < 6400; ++third) {
                state = state * 1103515245u + 12345u;
                if ((state >> 8) % 6400 >= static_cast<unsigned>(perMesh))
                    continue;
                std::string line = "M   3" + Digits(mesh, 4) + std::to_string(third / 800) +
                                   std::to_string(third / 100 % 8) + std::to_string(third / 10 % 10) +
                                   std::to_string(third % 10) + "13101";
                for (int area = 0; area < 17; ++area)
                    line += Digits((state >> (area % 8)) % 1000000, 7);
                for (int k = 0; k < 100; ++k) {
                    state = state * 1103515245u + 12345u;
                    line += "0123456789ABCDEF"[(state >> 16) % 16];
                }
                body += line + "\r\n";
                ++records;
            }
        std::string header = "H  GSI       L03-51M    41976" + Digits(237, 4) + Digits(records + 1, 8);
        header.resize(237, ' ');
        National result;
        result.path = Folder() / "L03-51M-national-tky.dat";
        std::ofstream(result.path, std::ios::binary) << header << "\r\n" << body;
        result.bytes = fs::file_size(result.path);
        result.records = records;
        result.meshes = static_cast<int>(meshes.size());
        return result;
    }();
    return national;
}

void BM_RawRead(benchmark::State& state)
{
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int in = ::open(NationalFile().path.c_str(), O_RDONLY);
        while (::read(in, buffer.data(), buffer.size()) > 0)
            benchmark::ClobberMemory();
        ::close(in);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * NationalFile().bytes));
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

GDALDatasetH OpenNational()
{
    const char* drivers[] = {"KASUMIDA", nullptr};
    return GDALOpenEx(NationalFile().path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
}

void BM_OpenWithDriver(benchmark::State& state)
{
    for (auto _ : state) {
        GDALDatasetH dataset = OpenNational();
        if (dataset == nullptr) {
            state.SkipWithError(CPLGetLastErrorMsg());
            return;
        }
        GDALClose(dataset);
    }
}
BENCHMARK(BM_OpenWithDriver)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// Every block of the dataset, each first-level mesh decoded once, straight
// through the band's block reader (no cache in between).
void BM_DecodeEveryBlock(benchmark::State& state)
{
    GDALDatasetH dataset = OpenNational();
    if (dataset == nullptr) {
        state.SkipWithError(CPLGetLastErrorMsg());
        return;
    }
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    const int across = GDALGetRasterXSize(dataset) / kMeshCells;
    const int down = GDALGetRasterYSize(dataset) / kMeshCells;
    std::vector<std::uint8_t> block(kMeshCells * kMeshCells);
    for (auto _ : state)
        for (int y = 0; y < down; ++y)
            for (int x = 0; x < across; ++x)
                if (GDALReadBlock(band, x, y, block.data()) != CE_None)
                    state.SkipWithError(CPLGetLastErrorMsg());
    GDALClose(dataset);
    state.counters["blocks"] = across * down;
}
BENCHMARK(BM_DecodeEveryBlock)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();

struct ChildRun {
    double seconds = 0;
    long maxRssKib = 0;
    int status = -1;
};

ChildRun RunChild(std::vector<std::string> args, std::vector<std::string> extraEnv = {})
{
    std::vector<std::string> env(extraEnv);
    for (char** entry = environ; *entry != nullptr; ++entry)
        env.emplace_back(*entry);
    std::vector<char*> argv, envp;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    ChildRun run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        rusage usage{};
        ::wait4(pid, &run.status, 0, &usage);
        run.maxRssKib = usage.ru_maxrss;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

const fs::path& FullMesh()
{
    static const fs::path path = [] {
        const fs::path file = Folder() / "full.lus";
        bench::WriteFullMesh(file);
        return file;
    }();
    return path;
}

void BM_GdalTranslateOneMeshToGeoTiff(benchmark::State& state)
{
    for (auto _ : state) {
        const ChildRun run = RunChild({"gdal_translate", "-q", "-of", "GTiff", FullMesh().string(),
                                       (Folder() / "mesh.tif").string()});
        if (run.status != 0)
            state.SkipWithError("gdal_translate failed");
        state.SetIterationTime(run.seconds);
    }
}
BENCHMARK(BM_GdalTranslateOneMeshToGeoTiff)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly();

void BM_WindowConversionOfOneMesh(benchmark::State& state)
{
    LandUseColorTable colors{};
    InitLandUseColors(colors);
    RasterSurface surface(kMapSize, kMapSize, kBlack);
    for (auto _ : state) {
        RenderLandUseMap(FullMesh(), surface, colors, [](std::string_view) { return JobControl::Continue; });
        surface.SaveBitmap(Folder() / "mesh.bmp");
    }
}
BENCHMARK(BM_WindowConversionOfOneMesh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv)
{
    // Only the plugin just built, whatever is installed.
    ::setenv("GDAL_DRIVER_PATH", KASUMIDA_GDAL_PLUGIN_DIR, 1);
    ::setenv("GDAL_PAM_ENABLED", "NO", 1);
    GDALAllRegister();
    benchmark::Initialize(&argc, argv);
    const National& national = NationalFile();
    std::printf("national file: %lld records in %d first-level meshes, %.1f MiB\n", national.records, national.meshes,
                static_cast<double>(national.bytes) / (1 << 20));
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto ms = [&](const char* name) {
        const auto it = reporter.milliseconds.find(name);
        return it == reporter.milliseconds.end() ? NAN : it->second;
    };
    const double raw = ms("BM_RawRead");
    std::printf("open / raw read: %.2f (target <= 1.5)\n", ms("BM_OpenWithDriver") / raw);
    std::printf("decode every block / raw read: %.2f (target <= 3); with the open: %.2f\n",
                ms("BM_DecodeEveryBlock") / raw, (ms("BM_OpenWithDriver") + ms("BM_DecodeEveryBlock")) / raw);
    std::printf("gdal_translate of one mesh / the window's conversion: %.2f\n",
                ms("BM_GdalTranslateOneMeshToGeoTiff/manual_time") / ms("BM_WindowConversionOfOneMesh"));

    const ChildRun checksum =
        RunChild({"gdalinfo", "-checksum", national.path.string()}, {"GDAL_CACHEMAX=64"});
    std::printf("gdalinfo -checksum with GDAL_CACHEMAX=64: exit %d, %.2f s, peak memory %.1f MiB (target <= 128)\n",
                WIFEXITED(checksum.status) ? WEXITSTATUS(checksum.status) : -1, checksum.seconds,
                static_cast<double>(checksum.maxRssKib) / 1024);
    fs::remove_all(Folder());
    benchmark::Shutdown();
}
