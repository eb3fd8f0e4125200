// Render and save a full first-level mesh, against plain file I/O of the same
// bytes; indexing and decoding a national-size file in both layouts, against
// reading it; then the memory needed to read a 1 GiB file without line breaks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "core/read/land_use_index.h"
#include "core/read/lus/lus_index.h"
#include "core/read/unified/unified_index.h"
#include "core/draw/land_use_map.h"

namespace {

namespace fs = std::filesystem;
using namespace kasumida;
using bench::Folder;
using bench::FullMesh;

// The two text layouts, each indexed and decoded by its own reader.
enum class Layout { Lus, UnifiedText };

struct AnyIndex : UnifiedIndex {
    Layout layout = Layout::Lus;
};

AnyIndex IndexAs(ByteSource& source, Layout layout)
{
    AnyIndex index;
    if (layout == Layout::Lus)
        static_cast<LandUseIndex&>(index) = IndexLusData(source);
    else
        static_cast<UnifiedIndex&>(index) = IndexUnifiedText(source);
    index.layout = layout;
    return index;
}

void DecodeAs(ByteSource& source, const AnyIndex& index, int mesh, std::span<std::uint8_t, kMeshCells * kMeshCells> cells)
{
    if (index.layout == Layout::Lus)
        ReadLusMesh(source, index, mesh, cells);
    else
        ReadUnifiedMesh(source, index, mesh, cells);
}


struct MapJob {
    LandUseColorTable colors{};
    RasterSurface surface{kMapSize, kMapSize, kBlack};
    MapJob() { InitLandUseColors(colors); }
    void Render()
    {
        RenderLandUseMap(FullMesh(), surface, colors, [](std::string_view code) {
            benchmark::DoNotOptimize(code.data());
            return JobControl::Continue;
        });
    }
};

void BM_Render(benchmark::State& state)
{
    MapJob job;
    for (auto _ : state)
        job.Render();
}
BENCHMARK(BM_Render)->Unit(benchmark::kMillisecond);

// Saving to a new file, and replacing an existing one (which waits for the
// disk before the old file is given up).
enum class Destination { New, Existing };

void Save(const MapJob& job, Destination destination)
{
    const fs::path path = Folder() / "map.bmp";
    if (destination == Destination::New)
        fs::remove(path);
    job.surface.SaveBitmap(path);
}

void BM_Save(benchmark::State& state, Destination destination)
{
    MapJob job;
    job.Render();
    for (auto _ : state)
        Save(job, destination);
}
BENCHMARK_CAPTURE(BM_Save, New, Destination::New)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, Existing, Destination::Existing)->Unit(benchmark::kMillisecond);

void BM_RenderAndSave(benchmark::State& state, Destination destination)
{
    MapJob job;
    for (auto _ : state) {
        job.Render();
        Save(job, destination);
    }
}
BENCHMARK_CAPTURE(BM_RenderAndSave, New, Destination::New)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderAndSave, Existing, Destination::Existing)->Unit(benchmark::kMillisecond);

// Reads the same input and writes as many bytes as the bitmap has, with
// plain calls and nothing else.
void BM_PlainFileIo(benchmark::State& state)
{
    const std::size_t bitmapSize = 54 + 800 * 800 * 3;
    std::vector<char> buffer(64 * 1024);
    const std::vector<char> output(bitmapSize, 1);
    for (auto _ : state) {
        const int in = ::open(FullMesh().c_str(), O_RDONLY);
        while (::read(in, buffer.data(), buffer.size()) > 0) {
        }
        ::close(in);
        const int out = ::open((Folder() / "plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(out, output.data(), output.size()));
        ::close(out);
    }
}
BENCHMARK(BM_PlainFileIo)->Unit(benchmark::kMillisecond);

// A national-size file: 470,400 third-level meshes (73.5 first-level meshes
// in code order), as the unified text layout of the 1976 survey (237
// characters per line) or as .lus records, with CR LF; written in one go on
// first use, which is the first step of the first round.
constexpr int kNationalRecords = 470400;

std::string NationalBytes(Layout f)
{
    std::ostringstream out;
    if (f == Layout::UnifiedText)
        out << "H  GSI       L03-51M    419760237" << std::setw(8) << kNationalRecords + 1 << std::string(237 - 41, ' ')
            << "\r\n";
    unsigned state = 12345;
    std::string line;
    for (int record = 0; record < kNationalRecords; ++record) {
        const int first = record / 6400;
        const int mesh = record % 6400;
        char code[9];
        std::snprintf(code, sizeof code, "%02d%02d%d%d%d%d", 50 + first / 10, 30 + first % 10, mesh / 800,
                      mesh / 100 % 8, mesh / 10 % 10, mesh % 10);
        line.clear();
        if (f == Layout::UnifiedText) {
            line = "M   3";
            line += code;
            line += std::string(237 - 113, '0');
        } else {
            line = code;
        }
        for (int k = 0; k < 100; ++k) {
            state = state * 1103515245u + 12345u;
            const unsigned value = (state >> 16) % 17;
            if (f == Layout::UnifiedText) {
                line += "0123456789ABCDEFG"[value];
            } else {
                line += static_cast<char>('0' + value % 16 / 10);
                line += static_cast<char>('0' + value % 16 % 10);
            }
        }
        if (f == Layout::Lus)
            line += "  ";
        out << line << "\r\n";
    }
    return std::move(out).str();
}

struct National {
    fs::path path;
    std::string bytes;  // the same bytes in memory, for the scan that no page cache can slow
};

const National& NationalFile(Layout format)
{
    const auto write = [](Layout f) {
        National national{Folder() / (f == Layout::Lus ? "national.lus" : "national.txt"), NationalBytes(f)};
        bench::WriteInOneGo(national.path, national.bytes);
        return national;
    };
    if (format == Layout::Lus) {
        static const National lus = write(Layout::Lus);
        return lus;
    }
    static const National unified = write(Layout::UnifiedText);
    return unified;
}

// The bytes read with plain calls in the chunk size the readers use.
void RawRead(benchmark::State& state, Layout format)
{
    const fs::path& file = NationalFile(format).path;
    std::vector<char> buffer(kLargestRead);  // as the readers read a large file
    for (auto _ : state) {
        const int in = ::open(file.c_str(), O_RDONLY);
        while (::read(in, buffer.data(), buffer.size()) > 0)
            benchmark::ClobberMemory();
        ::close(in);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

// One pass over the bytes in memory for a byte that is not there: what any
// reading of them costs at least, whatever the page cache does.
void MemchrScan(benchmark::State& state, Layout format)
{
    const std::string& bytes = NationalFile(format).bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(bytes.data(), '\x01', bytes.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void Index(benchmark::State& state, Layout format)
{
    const fs::path& file = NationalFile(format).path;
    for (auto _ : state) {
        const auto source = OpenFileSource(file);
        const AnyIndex index = IndexAs(*source, format);
        benchmark::DoNotOptimize(index.records);
    }
}

// Every first-level mesh of the file decoded, from an index made beforehand.
void DecodeAll(benchmark::State& state, Layout format)
{
    const fs::path& file = NationalFile(format).path;
    const AnyIndex index = IndexAs(*OpenFileSource(file), format);
    std::vector<std::uint8_t> cells(kMeshCells * kMeshCells);
    for (auto _ : state) {
        const auto source = OpenFileSource(file);
        for (const auto& mesh : index.meshes) {
            DecodeAs(*source, index, mesh.first, std::span<std::uint8_t, kMeshCells * kMeshCells>(cells));
            benchmark::DoNotOptimize(cells.data());
        }
    }
}

void RegisterNationalRounds(int rounds)
{
    for (const auto& [group, format] : {std::pair("Unified", Layout::UnifiedText), std::pair("Lus", Layout::Lus)}) {
        const Layout f = format;
        bench::RegisterRounds(group, rounds,
                              {{"raw read", [f](benchmark::State& s) { RawRead(s, f); }},
                               {"memchr", [f](benchmark::State& s) { MemchrScan(s, f); }},
                               {"index", [f](benchmark::State& s) { Index(s, f); }},
                               {"decode all", [f](benchmark::State& s) { DecodeAll(s, f); }}});
    }
}

long StatusKib(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return -1;
}

// Peak resident memory added by rendering a 1 GiB file with no line break,
// measured in a child process whose peak has been reset first.
long LongLinePeakKib()
{
    const fs::path file = Folder() / "one-line.lus";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string start(210, '1');
        if (::write(fd, start.data(), start.size()) < 0 || ::ftruncate(fd, 1L << 30) != 0)
            return -1;
        ::close(fd);
    }
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        MapJob job;
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = StatusKib("VmHWM:");
        RenderLandUseMap(file, job.surface, job.colors, [](std::string_view) { return JobControl::Continue; });
        const long growth = StatusKib("VmHWM:") - before;
        benchmark::DoNotOptimize(::write(pipeEnds[1], &growth, sizeof growth));
        ::_exit(0);
    }
    long growth = -1;
    benchmark::DoNotOptimize(::read(pipeEnds[0], &growth, sizeof growth));
    ::waitpid(child, nullptr, 0);
    fs::remove(file);
    return growth;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const int rounds = bench::RoundsFromEnvironment();
    RegisterNationalRounds(rounds);
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto plain = reporter.milliseconds.find("BM_PlainFileIo");
    for (const char* name : {"BM_RenderAndSave/New", "BM_RenderAndSave/Existing"}) {
        const auto both = reporter.milliseconds.find(name);
        if (both != reporter.milliseconds.end() && plain != reporter.milliseconds.end())
            std::printf("%s / plain file I/O: %.2f (target <= 3)\n", name, both->second / plain->second);
    }
    bench::PrintRatioHeader(rounds);
    bench::PrintRatio(reporter, "Unified", "index", "raw read", "<= 1.5");
    bench::PrintRatio(reporter, "Unified", "decode all", "raw read", "<= 2.5");
    bench::PrintRatio(reporter, "Lus", "index", "raw read", "<= 1.7");
    bench::PrintRatio(reporter, "Lus", "decode all", "raw read", "<= 3");
    for (const char* group : {"Unified", "Lus"})
        for (const char* step : {"raw read", "index", "decode all"})
            bench::PrintRatio(reporter, group, step, "memchr", "");
    std::printf("peak memory added by a 1 GiB file without line breaks: %ld KiB (target <= 4096)\n",
                LongLinePeakKib());
    fs::remove_all(Folder());
    benchmark::Shutdown();
}
