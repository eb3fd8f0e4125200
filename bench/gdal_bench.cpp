// The GDAL driver on a national-size file in the unified text format (about
// 470,000 records of the 1976 layout over the first-level meshes of Japan):
// reading the file raw (the floor) and scanning its bytes in memory, opening
// it with the driver (the one scan that indexes it), decoding every block
// through GDAL's API, and all of it side by side with the same raster in
// GDAL's tiled GeoTIFF, uncompressed and DEFLATE, in interleaved rounds; the peak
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/read/land_use_index.h"
#include "core/draw/land_use_map.h"

extern "C" char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kasumida;
using bench::Folder;
using bench::FullMesh;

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
        if (dx * dx + dy * dy < 1.5 * 1.5)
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
    std::string text;  // the same bytes in memory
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
        result.text = header + "\r\n" + body;
        bench::WriteInOneGo(result.path, result.text);
        result.bytes = result.text.size();
        result.records = records;
        result.meshes = static_cast<int>(meshes.size());
        return result;
    }();
    return national;
}

void RawRead(benchmark::State& state)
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

// One pass over the bytes in memory for a byte that is not there: what any
// reading of them costs at least, whatever the page cache does.
void MemchrScan(benchmark::State& state)
{
    const std::string& text = NationalFile().text;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(text.data(), '\x01', text.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

GDALDatasetH OpenWith(const fs::path& path, const char* driver)
{
    const char* drivers[] = {driver, nullptr};
    return GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr);
}

GDALDatasetH OpenNational() { return OpenWith(NationalFile().path, "KASUMIDA"); }

void Open(benchmark::State& state)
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

// Every block of the dataset straight through the band's block reader (no
// cache in between). With `withData`, the blocks GDAL is told hold no data
// (meshes absent from the file, which are only zeros) are passed over, as a
// copy with sparse output can.
int ReadBlocks(GDALDatasetH dataset, bool withData, std::vector<std::uint8_t>& block)
{
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    int blockWidth = 0, blockHeight = 0;
    GDALGetBlockSize(band, &blockWidth, &blockHeight);
    block.resize(static_cast<std::size_t>(blockWidth) * static_cast<std::size_t>(blockHeight));
    const int across = (GDALGetRasterXSize(dataset) + blockWidth - 1) / blockWidth;
    const int down = (GDALGetRasterYSize(dataset) + blockHeight - 1) / blockHeight;
    int blocks = 0;
    for (int y = 0; y < down; ++y)
        for (int x = 0; x < across; ++x) {
            if (withData && GDALGetDataCoverageStatus(band, x * blockWidth, y * blockHeight, blockWidth, blockHeight, 0,
                                                      nullptr) == GDAL_DATA_COVERAGE_STATUS_EMPTY)
                continue;
            if (GDALReadBlock(band, x, y, block.data()) != CE_None)
                return -1;
            ++blocks;
        }
    return blocks;
}

// Every block decoded, the dataset opened beforehand.
void DecodeBlocks(benchmark::State& state, bool withData)
{
    GDALDatasetH dataset = OpenNational();
    if (dataset == nullptr) {
        state.SkipWithError(CPLGetLastErrorMsg());
        return;
    }
    std::vector<std::uint8_t> block;
    int blocks = 0;
    for (auto _ : state)
        if ((blocks = ReadBlocks(dataset, withData, block)) < 0)
            state.SkipWithError(CPLGetLastErrorMsg());
    GDALClose(dataset);
    state.counters["blocks"] = blocks;
}

// What a program that reads the whole raster pays: open, every block, close.
void OpenAndReadAll(benchmark::State& state, const fs::path& path, const char* driver)
{
    std::vector<std::uint8_t> block;
    for (auto _ : state) {
        GDALDatasetH dataset = OpenWith(path, driver);
        if (dataset == nullptr || ReadBlocks(dataset, false, block) < 0) {
            state.SkipWithError(CPLGetLastErrorMsg());
            return;
        }
        GDALClose(dataset);
    }
}

// The same raster as GDAL writes it in its own formats: tiled GeoTIFF with
// the driver's 800 x 800 blocks, uncompressed and DEFLATE; then rewritten in
// one go, as the national file is.
fs::path GeoTiffCopy(const char* compression)
{
    const fs::path path = Folder() / (std::string("national-") + compression + ".tif");
    GDALDatasetH source = OpenNational();
    const char* options[] = {"TILED=YES", "BLOCKXSIZE=800", "BLOCKYSIZE=800", nullptr, nullptr};
    const std::string compress = std::string("COMPRESS=") + compression;
    options[3] = compress.c_str();
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName("GTiff"), path.c_str(), source, FALSE,
                                       const_cast<char**>(options), nullptr, nullptr);
    if (copy == nullptr)
        throw std::runtime_error(CPLGetLastErrorMsg());
    GDALClose(copy);
    GDALClose(source);
    bench::WriteInOneGo(path, bench::ReadWhole(path));
    return path;
}

void RegisterGeoTiffRounds(int rounds)
{
    static fs::path uncompressed;
    static fs::path deflate;
    bench::RegisterRounds(
        "National", rounds,
        {{"raw read", RawRead},
         {"memchr", MemchrScan},
         {"open", Open},
         {"decode every block", [](benchmark::State& s) { DecodeBlocks(s, false); }},
         {"decode blocks with data", [](benchmark::State& s) { DecodeBlocks(s, true); }},
         {"open and read every block", [](benchmark::State& s) { OpenAndReadAll(s, NationalFile().path, "KASUMIDA"); }},
         {"GeoTIFF: open and read every block",
          [](benchmark::State& s) {
              if (uncompressed.empty())
                  uncompressed = GeoTiffCopy("NONE");
              OpenAndReadAll(s, uncompressed, "GTiff");
          }},
         {"DEFLATE GeoTIFF: open and read every block", [](benchmark::State& s) {
              if (deflate.empty())
                  deflate = GeoTiffCopy("DEFLATE");
              OpenAndReadAll(s, deflate, "GTiff");
          }}});
}

struct ChildRun {
    double seconds = 0;
    long maxRssKib = 0;
    int status = -1;
};

// Runs a command through a fresh copy of this program (see Measure), so that
// the peak memory reported is the command's own: a process's peak counts the
// memory it had before exec, and this one holds the national file's text.
ChildRun RunChild(const std::vector<std::string>& command, const std::vector<std::string>& extraEnv = {})
{
    const fs::path report = Folder() / "measure.txt";
    std::vector<std::string> args{"/proc/self/exe", "--measure", report.string()};
    args.insert(args.end(), command.begin(), command.end());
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
    ChildRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream(report) >> run.maxRssKib >> run.status >> run.seconds;
    return run;
}

// In the fresh copy: runs the command with its output thrown away and
// writes its peak memory, exit status and wall time to `report`.
int Measure(const char* report, char** command)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execvp(command[0], command);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ofstream(report) << usage.ru_maxrss << ' ' << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ' '
                          << seconds << '\n';
    return 0;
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

// The child of the memory measure: every block of the file in 800 x 800
// windows through the band's cache.
int ReadEveryBlock(const char* path)
{
    GDALDatasetH dataset = GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (dataset == nullptr)
        return 1;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    std::vector<std::uint8_t> window(kMeshCells * kMeshCells);
    int status = 0;
    for (int y = 0; y < GDALGetRasterYSize(dataset); y += kMeshCells)
        for (int x = 0; x < GDALGetRasterXSize(dataset); x += kMeshCells)
            if (GDALRasterIO(band, GF_Read, x, y, kMeshCells, kMeshCells, window.data(), kMeshCells, kMeshCells,
                             GDT_Byte, 0, 0) != CE_None)
                status = 1;
    GDALClose(dataset);
    return status;
}

int main(int argc, char** argv)
{
    // Only the plugin just built, whatever is installed.
    if (argc >= 4 && std::string_view(argv[1]) == "--measure")
        return Measure(argv[2], argv + 3);
    ::setenv("GDAL_DRIVER_PATH", KASUMIDA_GDAL_PLUGIN_DIR, 1);
    ::setenv("GDAL_PAM_ENABLED", "NO", 1);
    GDALAllRegister();
    if (argc == 3 && std::string_view(argv[1]) == "--read-every-block")
        return ReadEveryBlock(argv[2]);
    benchmark::Initialize(&argc, argv);
    const int rounds = bench::RoundsFromEnvironment();
    RegisterGeoTiffRounds(rounds);
    const National& national = NationalFile();
    std::printf("national file: %lld records in %d first-level meshes, %.1f MiB\n", national.records, national.meshes,
                static_cast<double>(national.bytes) / (1 << 20));
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Repeated runs are named "<name>/repeats:N", with "/manual_time" after
    // a time the benchmark measured itself.
    auto ms = [&](std::string_view name) {
        for (const auto& [run, time] : reporter.milliseconds)
            if (run.starts_with(name))
                return time;
        return static_cast<double>(NAN);
    };
    bench::PrintRatioHeader(rounds);
    bench::PrintRatio(reporter, "National", "open", "raw read", "<= 1.5");
    bench::PrintRatio(reporter, "National", "decode every block", "raw read", "");
    bench::PrintRatio(reporter, "National", "decode blocks with data", "raw read", "<= 2.5");
    bench::PrintRatio(reporter, "National", "open and read every block", "GeoTIFF: open and read every block", "<= 1.0");
    bench::PrintRatio(reporter, "National", "open and read every block", "DEFLATE GeoTIFF: open and read every block", "");
    for (const char* step : {"raw read", "open", "decode blocks with data", "open and read every block",
                             "GeoTIFF: open and read every block"})
        bench::PrintRatio(reporter, "National", step, "memchr", "");
    std::printf("gdal_translate of one mesh / the window's conversion: %.2f\n",
                ms("BM_GdalTranslateOneMeshToGeoTiff") / ms("BM_WindowConversionOfOneMesh"));

    // Peak memory of a fresh process that opens the file and reads every
    // block through GDAL's block cache, as a GIS program would.
    const ChildRun every = RunChild({"/proc/self/exe", "--read-every-block", national.path.string()},
                                    {"GDAL_CACHEMAX=64"});
    std::printf("every block through the block cache, GDAL_CACHEMAX=64: exit %d, %.2f s, peak memory %.1f MiB "
                "(target <= 128)\n",
                every.status, every.seconds,
                static_cast<double>(every.maxRssKib) / 1024);
    // gdalinfo -checksum holds a whole row of blocks as integers besides the
    // cache (27 blocks across: about 66 MiB).
    const ChildRun checksum = RunChild({"gdalinfo", "-checksum", national.path.string()}, {"GDAL_CACHEMAX=64"});
    std::printf("gdalinfo -checksum, GDAL_CACHEMAX=64: exit %d, %.2f s, peak memory %.1f MiB\n",
                checksum.status, checksum.seconds,
                static_cast<double>(checksum.maxRssKib) / 1024);
    fs::remove_all(Folder());
    benchmark::Shutdown();
}
