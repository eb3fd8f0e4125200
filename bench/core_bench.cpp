// Render and save a full first-level mesh, against plain file I/O of the same
// bytes; then the memory needed to read a 1 GiB file without line breaks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/land_use_map.h"

namespace {

namespace fs = std::filesystem;
using namespace kasumida;
using bench::Folder;
using bench::FullMesh;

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
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto plain = reporter.milliseconds.find("BM_PlainFileIo");
    for (const char* name : {"BM_RenderAndSave/New", "BM_RenderAndSave/Existing"}) {
        const auto both = reporter.milliseconds.find(name);
        if (both != reporter.milliseconds.end() && plain != reporter.milliseconds.end())
            std::printf("%s / plain file I/O: %.2f (target <= 3)\n", name, both->second / plain->second);
    }
    std::printf("peak memory added by a 1 GiB file without line breaks: %ld KiB (target <= 4096)\n",
                LongLinePeakKib());
    fs::remove_all(Folder());
    benchmark::Shutdown();
}
