// The zip reader on a unified text file of about 20 MB packed by Info-ZIP's
// zip at its default level, as the land-use downloads come: extracting the
// entry (inflate and CRC-32) against reading the same text unpacked, and
// against Info-ZIP's own unzip writing it to /dev/null.
//
// The steps run in rounds in random order; the ratios are of their medians.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/read/byte_source.h"
#include "core/read/zip/zip_archive.h"

namespace fs = std::filesystem;
using namespace kasumida;
using kasumida::bench::Folder;

namespace {

// 2006-layout records whose cells come in runs of one class, as land use
// does, written in one write.
const fs::path& Text()
{
    static const fs::path path = [] {
        std::string text = "H  MLIT      L03-18M   42006 120  166667\r\n";
        unsigned state = 12345;
        const auto next = [&] { return state = state * 1103515245u + 12345u, state >> 16; };
        for (int record = 0; text.size() < 20'000'000; ++record) {
            char head[32];
            std::snprintf(head, sizeof head, "M   3%08d%07d", 53390000 + record % 6400, 1000000);
            text += head;
            std::string cells;
            while (cells.size() < 100)
                cells.append(1 + next() % 25, "0125679ABEFG"[next() % 12]);
            text += cells.substr(0, 100) + "\r\n";
        }
        const fs::path file = Folder() / "L03-18M-13-jgd.dat";
        std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        return file;
    }();
    return path;
}

const fs::path& Archive()
{
    static const fs::path path = [] {
        const fs::path archive = Folder() / "L03-18M-13_GML.zip";
        if (std::system(("zip -q -X -j " + archive.string() + " " + Text().string()).c_str()) != 0)
            std::fprintf(stderr, "zip could not pack the text\n");
        return archive;
    }();
    return path;
}

void BM_ExtractZipEntry(benchmark::State& state)
{
    const auto archive = OpenFileSource(Archive());
    const ZipEntry entry = ListZipEntries(*archive).at(0);
    for (auto _ : state) {
        const std::vector<char> data = ExtractZipEntry(*archive, entry, entry.size);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.size));
}
BENCHMARK(BM_ExtractZipEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadPlainText(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(fs::file_size(Text()));
    for (auto _ : state) {
        const auto text = OpenFileSource(Text());
        std::vector<char> data(size);
        std::size_t done = 0;
        while (done < size)
            done += text->Read(std::span(data).subspan(done));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ReadPlainText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipTool(benchmark::State& state)
{
    const std::string command = "unzip -p " + Archive().string() + " >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("unzip failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(Text())));
}
BENCHMARK(BM_UnzipTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Rounds in random order unless the command line says otherwise.
    std::vector<char*> args = {argv[0]};
    std::string repetitions = "--benchmark_repetitions=9";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.end(), {repetitions.data(), interleaving.data(), aggregates.data()});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    Archive();
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& ms = reporter.milliseconds;
    const auto extract = ms.find("BM_ExtractZipEntry");
    if (extract != ms.end()) {
        for (const char* other : {"BM_ReadPlainText", "BM_UnzipTool"})
            if (const auto found = ms.find(other); found != ms.end())
                std::printf("BM_ExtractZipEntry / %s: %.2f\n", other, extract->second / found->second);
        std::printf("extracting: %.0f MB/s\n", static_cast<double>(fs::file_size(Text())) / 1e3 / extract->second);
    }
    fs::remove_all(Folder());
    benchmark::Shutdown();
}
