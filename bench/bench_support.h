#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kasumida::bench {

// How many interleaved rounds each comparison runs: KASUMIDA_BENCH_ROUNDS,
// 5 when unset.
inline int RoundsFromEnvironment()
{
    const char* text = std::getenv("KASUMIDA_BENCH_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 5;
}

// This program's own folder under the system's temporary folder, made on
// first use; the program removes it at the end.
inline const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kasumida-bench-XXXXXX").string();
        return std::filesystem::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

// Writes a file in one write. The page cache keeps what one write gave it
// in large pages and what many small writes gave it in small ones, and the
// same bytes then read up to four times slower: every file a benchmark
// reads is written this way, just before its steps run.
inline void WriteInOneGo(const std::filesystem::path& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string());
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path.string());
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    ::close(fd);
}

// Every third-level mesh of one first-level mesh: 6,400 records of 210
// characters with CR LF, every cell a code that changes from cell to cell.
inline void WriteFullMesh(const std::filesystem::path& path)
{
    std::string out;
    unsigned state = 12345;
    for (int mesh = 0; mesh < 6400; ++mesh) {
        std::string line = "5339" + std::to_string(mesh / 800) + std::to_string(mesh / 100 % 8) +
                           std::to_string(mesh / 10 % 10) + std::to_string(mesh % 10);
        for (int k = 0; k < 100; ++k) {
            state = state * 1103515245u + 12345u;
            const unsigned code = (state >> 16) % 16;
            line += static_cast<char>('0' + code / 10);
            line += static_cast<char>('0' + code % 10);
        }
        out += line + "  \r\n";
    }
    WriteInOneGo(path, out);
}

// The full first-level mesh, written once into Folder().
inline const std::filesystem::path& FullMesh()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = Folder() / "full.lus";
        WriteFullMesh(file);
        return file;
    }();
    return path;
}

// Keeps each benchmark's real time per iteration (the median when runs are
// repeated), by run name, for the ratios printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> milliseconds;
    std::map<std::string, double> cpuMilliseconds;  // this process's processor time, all threads

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")) {
                milliseconds[run.run_name.str()] = run.GetAdjustedRealTime();
                cpuMilliseconds[run.run_name.str()] = run.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The whole of a file in memory.
inline std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Steps measured side by side in rounds: every step once in each round, the
// rounds one after the other, so that a machine that slows down or a page
// cache that changes its pages weighs on all steps alike. A step's result
// in round r is named "<group>/<step>/round:<r>".
struct Step {
    std::string name;
    std::function<void(benchmark::State&)> run;
};

inline void RegisterRounds(const std::string& group, int rounds, const std::vector<Step>& steps)
{
    for (int round = 0; round < rounds; ++round)
        for (const Step& step : steps)
            benchmark::RegisterBenchmark((group + "/" + step.name + "/round:" + std::to_string(round)).c_str(), step.run)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2)
                ->MeasureProcessCPUTime();
}

// The ratio of two steps, taken within each round: median, lowest and
// highest over the rounds.
struct RoundRatio {
    double median = 0;
    double lowest = 0;
    double highest = 0;
    int rounds = 0;
};

inline RoundRatio RatioOverRounds(const std::map<std::string, double>& milliseconds, const std::string& group,
                                  const std::string& step, const std::string& against)
{
    std::vector<double> ratios;
    // Google Benchmark adds what it was told ("/min_time:0.200") to the name.
    const auto find = [&](const std::string& name) {
        const auto found = milliseconds.lower_bound(name);
        return found != milliseconds.end() && (found->first == name || found->first.starts_with(name + "/"))
                   ? found
                   : milliseconds.end();
    };
    for (int round = 0;; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        const auto a = find(group + "/" + step + suffix);
        const auto b = find(group + "/" + against + suffix);
        if (a == milliseconds.end() || b == milliseconds.end())
            break;
        ratios.push_back(a->second / b->second);
    }
    RoundRatio ratio;
    if (ratios.empty())
        return ratio;
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    ratio.median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    ratio.lowest = ratios.front();
    ratio.highest = ratios.back();
    ratio.rounds = static_cast<int>(n);
    return ratio;
}

// One line of the table the program ends with: the ratio of the wall-clock
// times, and of the processor times (which a busy machine disturbs less, but
// which count both threads of a scan that uses two).
inline void PrintRatio(const RecordingReporter& reporter, const std::string& group, const std::string& step,
                       const std::string& against, const char* target)
{
    const RoundRatio r = RatioOverRounds(reporter.milliseconds, group, step, against);
    const RoundRatio cpu = RatioOverRounds(reporter.cpuMilliseconds, group, step, against);
    if (r.rounds == 0)
        return;
    std::printf("| %s: %s / %s | %.2f | %.2f-%.2f | %.2f | %s |\n", group.c_str(), step.c_str(), against.c_str(),
                r.median, r.lowest, r.highest, cpu.median, target);
}

inline void PrintRatioHeader(int rounds)
{
    std::printf("\n%d rounds; ratios taken within each round, then the median and range over the rounds\n\n", rounds);
    std::printf("| step | median | range | processor time | target |\n| --- | --- | --- | --- | --- |\n");
}

}  // namespace kasumida::bench
