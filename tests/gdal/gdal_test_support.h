#pragma once

// Runs GDAL's own command-line tools on the built plugin, and builds land-use
// data files for them, written here from the published layouts rather than
// with the core's readers.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdal.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/core/test_support.h"

extern "C" char** environ;

namespace kasumida::testing {

// GDAL's C API in this process, with the plugin just built; no side-car
// files, so that nothing a test leaves beside a file changes the next one.
class PluginInProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("GDAL_DRIVER_PATH", KASUMIDA_GDAL_PLUGIN_DIR, 1);
        ::setenv("GDAL_PAM_ENABLED", "NO", 1);
        GDALAllRegister();
    }
    TempDir scratch_;
};

struct ToolRun {
    int exitCode = -1;  // -1 when the tool died of a signal
    std::string out;
    std::string err;
};

// Every tool sees only the plugin just built. An ASan build of the plugin
// needs the ASan runtime loaded first into Debian's uninstrumented tools, and
// GDAL's own start-up allocations are not ours to call leaks.
inline std::vector<std::string> ToolEnvironment()
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("GDAL_DRIVER_PATH=") && !text.starts_with("LD_PRELOAD=") &&
            !text.starts_with("ASAN_OPTIONS="))
            env.emplace_back(text);
    }
    env.push_back("GDAL_DRIVER_PATH=" KASUMIDA_GDAL_PLUGIN_DIR);
    // No side-car .aux.xml files next to the fixtures and samples.
    env.push_back("GDAL_PAM_ENABLED=NO");
#ifdef KASUMIDA_ASAN_RUNTIME
    env.push_back("LD_PRELOAD=" KASUMIDA_ASAN_RUNTIME);
    const char* options = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0");
#endif
    return env;
}

// Runs a program with `input` on its standard input and collects its output;
// `environment` entries ("NAME=value") replace the tools' own.
inline ToolRun RunTool(const std::vector<std::string>& args, std::string_view input = {},
                       const std::vector<std::string>& environment = {})
{
    TempDir scratch;
    WriteBytes(scratch / "in", input);
    std::vector<std::string> env = ToolEnvironment();
    for (const std::string& entry : environment) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& other) { return other.starts_with(name); });
        env.push_back(entry);
    }
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string in = (scratch / "in").string(), out = (scratch / "out").string(),
                      err = (scratch / "err").string();

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fds[] = {::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT, 0600),
                           ::open(err.c_str(), O_WRONLY | O_CREAT, 0600)};
        for (int i = 0; i < 3; ++i)
            if (fds[i] < 0 || ::dup2(fds[i], i) < 0)
                ::_exit(126);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ToolRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadBytes(scratch / "out");
    run.err = ReadBytes(scratch / "err");
    return run;
}

inline std::string PathArg(const std::filesystem::path& path)
{
    return path.string();
}

// gdalinfo -json, parsed; fails the test when gdalinfo does.
inline QJsonObject GdalInfo(const std::string& dataset, std::vector<std::string> options = {})
{
    std::vector<std::string> args{"gdalinfo", "-json"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dataset);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.exitCode, 0) << dataset << ": " << run.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
}

// --- Land-use data files ---------------------------------------------------

// The two layouts of the unified text format: the 1976 survey (L03-51M, 237
// characters: an administrative code and seventeen 7-digit areas before the
// cells) and the 2006 survey (L03-18M, 120 characters: one area).
enum class Layout { Survey1976, Survey2006 };

inline int LineLength(Layout layout)
{
    return layout == Layout::Survey1976 ? 237 : 120;
}

struct MeshRecord {
    std::string mesh;           // the 8-digit third-level mesh code
    std::array<int, 100> codes;  // cell k = 10 * row from the south + column from the west
};

inline std::string Digits(long long value, int width)
{
    std::string text = std::to_string(value);
    return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

inline std::string Blanks(std::string text, int width)
{
    text.resize(static_cast<std::size_t>(width), ' ');
    return text;
}

inline std::string UnifiedHeader(Layout layout, long long lines)
{
    const bool old = layout == Layout::Survey1976;
    return Blanks("H  " + Blanks(old ? "GSI" : "MLIT", 10) + Blanks(old ? "L03-51M" : "L03-18M", 10) + " 4" +
                      (old ? "1976" : "2006") + Digits(LineLength(layout), 4) + Digits(lines, 8),
                  LineLength(layout));
}

inline std::string UnifiedRecord(Layout layout, const MeshRecord& record)
{
    std::string line = "M   3" + record.mesh;
    if (layout == Layout::Survey1976) {
        line += "13101";  // administrative code
        for (int area = 0; area < 17; ++area)
            line += Digits(area * 1000, 7);
    } else {
        line += Digits(1000000, 7);
    }
    for (const int code : record.codes)
        line += "0123456789ABCDEFG"[code];
    return line;
}

// A whole unified text file; `extra` lines (already laid out) follow the
// records, counted in the header.
inline std::string UnifiedFile(Layout layout, const std::vector<MeshRecord>& records, std::string_view lineEnd,
                               const std::vector<std::string>& extra = {})
{
    std::string text = UnifiedHeader(layout, static_cast<long long>(1 + records.size() + extra.size()));
    text += lineEnd;
    for (const MeshRecord& record : records)
        text += UnifiedRecord(layout, record) + std::string(lineEnd);
    for (const std::string& line : extra)
        text += line + std::string(lineEnd);
    return text;
}

// A .lus record: the mesh code, 100 two-digit cells, two unused characters.
inline std::string LusRecord(const MeshRecord& record)
{
    std::string line = record.mesh;
    for (const int code : record.codes)
        line += Digits(code, 2);
    return line + "00\r\n";
}

}  // namespace kasumida::testing
