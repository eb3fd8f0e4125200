// The zip reader on a unified text file of about 20 MB packed by Info-ZIP's
// zip at its default level, as the land-use downloads come, and the window's
// conversion of the 2006 sample from its zip against the same from the file.
//
// Steps that are compared run in interleaved rounds (KASUMIDA_BENCH_ROUNDS,
// 5 by default); each ratio is taken within a round, then the median and the
// range over the rounds are printed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/model/land_use_classes.h"
#include "core/model/land_use_colors.h"
#include "core/draw/land_use_map.h"
#include "core/draw/raster_surface.h"
#include "core/read/byte_source.h"
#include "core/read/land_use_source.h"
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
        bench::WriteInOneGo(file, text);
        return file;
    }();
    return path;
}

// The file packed by zip, rewritten in one write.
fs::path Zipped(const fs::path& file)
{
    const fs::path archive = fs::path(file).replace_extension(".zip");
    if (std::system(("zip -q -X -j " + archive.string() + " " + file.string()).c_str()) != 0)
        throw std::runtime_error("zip could not pack " + file.string());
    bench::WriteInOneGo(archive, bench::ReadWhole(archive));
    return archive;
}

const fs::path& Archive()
{
    static const fs::path path = Zipped(Text());
    return path;
}

// Open the archive, find the member, inflate it and check its CRC-32.
void Extract(benchmark::State& state)
{
    for (auto _ : state) {
        const auto archive = OpenFileSource(Archive());
        const ZipEntry entry = ListZipEntries(*archive).at(0);
        benchmark::DoNotOptimize(ExtractZipEntry(*archive, entry, entry.size).data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(Text())));
}

void ReadPlainText(benchmark::State& state)
{
    const auto size = static_cast<std::size_t>(fs::file_size(Text()));
    for (auto _ : state) {
        const auto text = OpenFileSource(Text());
        std::vector<char> data(size);
        for (std::size_t done = 0; done < size;)
            done += text->Read(std::span(data).subspan(done));
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void UnzipTool(benchmark::State& state)
{
    const std::string command = "unzip -p " + Archive().string() + " >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("unzip failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(Text())));
}

// The 2006 sample, as a file and packed by zip.
struct Sample {
    fs::path file;
    fs::path archive;
};

const Sample& TheSample()
{
    static const Sample sample = [] {
        const fs::path file = Folder() / "L03-18M-sample-jgd.dat";
        bench::WriteInOneGo(file, bench::ReadWhole(KASUMIDA_SAMPLE_2006));
        return Sample{file, Zipped(file)};
    }();
    return sample;
}

// What the window's conversion command does with a unified file: read the
// first-level mesh, paint it, save the bitmap.
void Convert(benchmark::State& state, const fs::path& source, const std::string& entry)
{
    RasterSurface surface(kMapSize, kMapSize, kBlack);
    const fs::path destination = Folder() / "converted.bmp";
    for (auto _ : state) {
        // As the window reads it: telling its progress.
        RenderLandUseMap(source, entry, 5133, surface, [](const ReadStep&) { return JobControl::Continue; });
        surface.SaveBitmap(destination);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const int rounds = bench::RoundsFromEnvironment();
    Archive();
    TheSample();
    bench::RegisterRounds("Extract", rounds, {{"zip", Extract}, {"plain read", ReadPlainText}, {"unzip", UnzipTool}});
    const std::string entry = TheSample().file.filename().string();
    bench::RegisterRounds("Conversion", rounds,
                          {{"zip", [&](benchmark::State& s) { Convert(s, TheSample().archive, entry); }},
                           {"plain", [](benchmark::State& s) { Convert(s, TheSample().file, {}); }}});
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bench::PrintRatioHeader(rounds);
    bench::PrintRatio(reporter, "Extract", "zip", "plain read", "");
    bench::PrintRatio(reporter, "Extract", "zip", "unzip", "");
    bench::PrintRatio(reporter, "Conversion", "zip", "plain", "<= 1.3");
    fs::remove_all(Folder());
    benchmark::Shutdown();
}
