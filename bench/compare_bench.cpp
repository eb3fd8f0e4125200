// Comparing two surveys of one first-level mesh against reading them: a
// .lus file (Tokyo datum) and a unified text file of the 2006 layout on
// JGD2000, so that the older is shifted onto the newer grid.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "core/compare/land_use_change.h"
#include "core/read/byte_source.h"
#include "core/read/land_use_source.h"

namespace kasumida {
namespace {

namespace fs = std::filesystem;
using bench::Folder;



// Every third-level mesh of 5339 in the 2006 layout, CR LF, the cells' codes
// changing from cell to cell.
const fs::path& UnifiedMesh()
{
    static const fs::path path = [] {
        const fs::path file = Folder() / "L03-18M-bench-jgd.dat";
        std::string out = "H  MLIT      L03-18M    420060120" + std::string("00006401");
        out.resize(120, ' ');
        out += "\r\n";
        unsigned state = 54321;
        static constexpr char kCodes[] = "12567ABEFG";
        for (int mesh = 0; mesh < 6400; ++mesh) {
            std::string line = "M   35339" + std::to_string(mesh / 800) + std::to_string(mesh / 100 % 8) +
                               std::to_string(mesh / 10 % 10) + std::to_string(mesh % 10) + "1000000";
            for (int k = 0; k < 100; ++k) {
                state = state * 1103515245u + 12345u;
                line += kCodes[(state >> 16) % 10];
            }
            out += line + "\r\n";
        }
        bench::WriteInOneGo(file, out);
        return file;
    }();
    return path;
}

// One mesh read as the comparison reads it: through the reader its file's format gives.
SurveyedMesh Read(const fs::path& path, Survey survey, Datum datum)
{
    const std::unique_ptr<LandUseReader> reader = OpenLandUseFile(path, {}, {});
    return {survey, datum, 5339, reader->ReadMesh(5339, {})->values};
}

void ReadBoth(benchmark::State& state)
{
    for (auto _ : state) {
        const SurveyedMesh older = Read(bench::FullMesh(), Survey::Lus, Datum::Tokyo);
        const SurveyedMesh newer = Read(UnifiedMesh(), Survey::Of1991, Datum::Jgd2000);
        benchmark::DoNotOptimize(older.cells.data());
        benchmark::DoNotOptimize(newer.cells.data());
    }
}

void ReadAndCompare(benchmark::State& state)
{
    for (auto _ : state) {
        const SurveyedMesh older = Read(bench::FullMesh(), Survey::Lus, Datum::Tokyo);
        const SurveyedMesh newer = Read(UnifiedMesh(), Survey::Of1991, Datum::Jgd2000);
        const LandUseChange change = CompareSurveys(older, newer);
        benchmark::DoNotOptimize(change.hectares.data());
    }
}

}  // namespace
}  // namespace kasumida

int main(int argc, char** argv)
{
    using namespace kasumida;
    benchmark::Initialize(&argc, argv);
    const int rounds = bench::RoundsFromEnvironment();
    // Both files written before the first round, in one write each.
    bench::FullMesh();
    UnifiedMesh();
    bench::RegisterRounds("Compare", rounds, {{"read both", ReadBoth}, {"read and compare", ReadAndCompare}});
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintRatioHeader(rounds);
    bench::PrintRatio(reporter, "Compare", "read and compare", "read both", "<= 2");
    std::filesystem::remove_all(bench::Folder());
    benchmark::Shutdown();
}
