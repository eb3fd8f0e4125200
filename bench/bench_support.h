#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kasumida::bench {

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

// Every third-level mesh of one first-level mesh: 6,400 records of 210
// characters with CR LF, every cell a code that changes from cell to cell.
inline void WriteFullMesh(const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary);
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
        out << line << "  \r\n";
    }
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

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                milliseconds[run.run_name.str()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace kasumida::bench
