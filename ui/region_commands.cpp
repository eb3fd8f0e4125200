// The commands that run without a window: comparing surveys, summing class
// areas and converting every mesh, over the files and folders of a region.

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "core/regions/batch_conversion.h"
#include "core/regions/class_areas.h"
#include "core/regions/region_change.h"
#include "ui/command_line.h"
#include "ui/command_words.h"

namespace kasumida {

namespace fs = std::filesystem;

namespace {

constexpr Words kAlreadyExists{"'%1' already exists", "「%1」はすでにあります"};
constexpr Words kNothingWritten{"nothing written; --force replaces files that exist",
                                "何も書き出していません。すでにあるファイルを置き換えるには --force を付けてください"};
constexpr Words kKept{"'%1' already exists; kept", "「%1」はすでにあるため、そのままにしました"};
constexpr Words kSomeKept{"%1 files that exist were kept; --force replaces them",
                          "すでにある %1 個のファイルをそのままにしました。置き換えるには --force を付けてください"};
constexpr Words kWarning{"warning: %1", "注意：%1"};
constexpr Words kNoData{"no land-use data to take in the sources given", "指定したデータに、使える土地利用データがありません"};
constexpr Words kMeshNowhere{"no source holds first-level mesh %1", "1 次メッシュ %1 のデータはどのファイルにもありません"};
constexpr Words kInterrupted{"interrupted; every file written so far is whole",
                             "中断しました。それまでに書き出したファイルは完全なものです"};
constexpr Words kMeshesStep{"%1 meshes", "メッシュ %1"};
constexpr Words kFilesStep{"reading files %1", "ファイルを読み込み中 %1"};
constexpr Words kTimes{", %1 spent, about %2 left", "、経過 %1、残り約 %2"};
constexpr Words kSpent{", %1 spent", "、経過 %1"};
constexpr Words kSaving{"; writing %1", "、書き出し中 %1"};

// The signal that asked the program to end while a command ran; 0 until one does.
volatile sig_atomic_t endingSignal = 0;

extern "C" void NoteEndingSignal(int signal) { endingSignal = signal; }

// Ctrl-C (or the system ending the program) while a command runs: the
// command stops at its next point between meshes or before its next save,
// so that every file written is whole and no temporary file is left, and the
// program then ends by the signal, as a shell expects of it.
class InterruptScope {
public:
    InterruptScope()
    {
        endingSignal = 0;
        struct sigaction action {};
        action.sa_handler = NoteEndingSignal;
        sigemptyset(&action.sa_mask);
        // System calls a signal meets restart, so that a save in progress
        // goes on undisturbed.
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &action, &previous_[i]);
    }
    ~InterruptScope()
    {
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    static bool Requested() { return endingSignal != 0; }

    // Ends the program by the signal that asked it to end.
    [[noreturn]] void EndBySignal()
    {
        const int signal = endingSignal;
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        ::raise(signal);
        std::_Exit(128 + signal);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(kSignals)] {};
};

// Each mesh is read through buffers of some 15 MB (a download's table,
// inflated), let go before the next. Handed back to the system and asked for
// again, they cost a page fault every 4 KiB, more than inflating them: kept
// by the allocator instead, every mesh after the first reuses the first's.
void KeepLargeBuffers()
{
    constexpr int kLargest = 256 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kLargest);
    ::mallopt(M_TRIM_THRESHOLD, 2 * kLargest);
}

// A message of the core, its lines apart, for a terminal.
std::string Lines(std::string text)
{
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    return text;
}

std::string Duration(double seconds)
{
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// The standard error of a command: its messages, and on a terminal one line
// of progress updated in place, erased before any message and at the end.
class Console {
public:
    Console(Language language, bool quiet)
        : language_(language), live_(!quiet && ::isatty(STDERR_FILENO) == 1), start_(Clock::now())
    {
    }
    ~Console() { Erase(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Language Speaks() const { return language_; }

    void Tell(const std::string& line)
    {
        Erase();
        std::fprintf(stderr, "kasumida: %s\n", Lines(line).c_str());
    }
    void Warn(const std::string& text) { Tell(Say(kWarning, language_, text)); }
    void Problem(const SourceProblem& problem)
    {
        Tell(problem.source.empty() ? problem.reason : problem.source + ": " + problem.reason);
    }

    // Takes the progress line off the terminal, before anything else is printed there.
    void Erase()
    {
        if (!shown_)
            return;
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

    RegionProgress Progress()
    {
        return [this](const RegionStep& step) {
            if (InterruptScope::Requested())
                return JobControl::Stop;
            if (live_)
                Show(step);
            return JobControl::Continue;
        };
    }

private:
    using Clock = std::chrono::steady_clock;

    void Show(const RegionStep& step)
    {
        // A save is told after where the work has come to.
        if (step.saving.empty()) {
            if (step.meshes > 0)
                counts_ = Say(kMeshesStep, language_, std::to_string(step.meshesDone) + "/" + std::to_string(step.meshes));
            else
                counts_ = Say(kFilesStep, language_, std::to_string(step.filesRead) + "/" + std::to_string(step.files)) +
                          (step.meshesDone > 0 ? ", " + Say(kMeshesStep, language_, std::to_string(step.meshesDone)) : "");
            share_ = step.share;
        }
        const auto now = Clock::now();
        // A terminal redrawn more than ten times a second only flickers.
        if (shown_ && now - lastShown_ < std::chrono::milliseconds(100) && step.saving.empty())
            return;
        lastShown_ = now;
        const double spent = std::chrono::duration<double>(now - start_).count();
        std::string line = counts_;
        line += share_ > 0.02 ? Say(kTimes, language_, Duration(spent), Duration(spent * (1 - share_) / share_))
                              : Say(kSpent, language_, Duration(spent));
        if (!step.saving.empty())
            line += Say(kSaving, language_, step.saving);
        std::fprintf(stderr, "\rkasumida: %s\x1b[K", line.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

    Language language_;
    bool live_;
    bool shown_ = false;
    std::string counts_;
    double share_ = 0;
    Clock::time_point start_;
    Clock::time_point lastShown_{};
};

bool Exists(const fs::path& path)
{
    // A link to nowhere counts: writing would replace it.
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Names the outputs that exist; true when there are any, and nothing is to be written.
bool RefuseExisting(Console& console, const std::vector<fs::path>& outputs)
{
    bool any = false;
    for (const fs::path& file : outputs)
        if (Exists(file)) {
            console.Tell(Say(kAlreadyExists, console.Speaks(), file.native()));
            any = true;
        }
    if (any)
        console.Tell(Say(kNothingWritten, console.Speaks()));
    return any;
}

std::vector<fs::path> Paths(const std::vector<std::string>& names)
{
    return {names.begin(), names.end()};
}

MeshFilter FilterOf(const CommandLine& command)
{
    return MeshFilter(std::set<int>(command.meshes.begin(), command.meshes.end()));
}

int Listed(Console& console, const std::vector<fs::path>& files)
{
    console.Erase();
    for (const fs::path& file : files)
        std::printf("%s\n", file.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Where the files of a comparison go: in a folder, under the name the
// window proposes; otherwise the prefix the name gives.
fs::path OutputPrefix(const std::string& output, const RegionSide& older, const RegionSide& newer,
                      const std::vector<int>& meshes)
{
    std::error_code error;
    if (output.ends_with('/') || fs::is_directory(output, error)) {
        const SurveyOrigin surveys[] = {older.origin, newer.origin};
        return fs::path(output) / ProposedChangeName(meshes, surveys);
    }
    return ChangeFilesPrefix(output);
}

int Interrupted(Console& console, InterruptScope& interrupts)
{
    console.Tell(Say(kInterrupted, console.Speaks()));
    if (InterruptScope::Requested())
        interrupts.EndBySignal();
    return 130;
}

}  // namespace

int RunCompareCommand(const CommandLine& command, Language language)
{
    KeepLargeBuffers();
    Console console(language, command.quiet);
    InterruptScope interrupts;
    try {
        const MeshFilter filter = FilterOf(command);
        const RegionProgress progress = console.Progress();
        const RegionSide older = DescribeRegionSide(command.files[0], filter, ShareOf(progress, 0, 0.25));
        const RegionSide newer = DescribeRegionSide(command.files[1], filter, ShareOf(progress, 0.25, 0.5));
        if (InterruptScope::Requested())
            return Interrupted(console, interrupts);
        bool faults = false;
        for (const RegionSide* side : {&older, &newer})
            for (const SourceProblem& problem : side->problems) {
                console.Problem(problem);
                faults = true;
            }
        CheckRegionPair(older, newer);
        std::vector<std::string> notes;
        const std::vector<int> meshes = SharedMeshes(older, newer, filter, notes);
        const ChangeFiles files = ChangeFilesFor(OutputPrefix(command.output, older, newer, meshes));
        if (!command.force && RefuseExisting(console, files.All()))
            return 1;
        const RegionChange change = CompareRegion(older, newer, meshes, files, ShareOf(progress, 0.5, 1));
        if (change.outcome == JobOutcome::Stopped)
            return Interrupted(console, interrupts);
        for (const std::string& note : notes)
            console.Warn(note);
        for (const std::string& warning : change.summary.warnings)
            console.Warn(warning);
        for (const std::string& note : change.notes)
            console.Warn(note);
        for (const SourceProblem& problem : change.problems) {
            console.Problem(problem);
            faults = true;
        }
        const int listed = Listed(console, {files.map, files.legend, files.table});
        return faults ? 1 : listed;
    } catch (const Error& failure) {
        console.Tell(failure.what());
    } catch (const std::exception& failure) {
        console.Tell(failure.what());
    }
    return 1;
}

int RunAreasCommand(const CommandLine& command, Language language)
{
    KeepLargeBuffers();
    Console console(language, command.quiet);
    InterruptScope interrupts;
    try {
        const fs::path table = command.output;
        const fs::path chart = ChartPathFor(table);
        if (!command.force && RefuseExisting(console, {table, chart}))
            return 1;
        const RegionFiles files = ListRegionFiles(Paths(command.files));
        ClassAreas areas = CollectClassAreas(files, FilterOf(command), console.Progress());
        if (areas.outcome == JobOutcome::Stopped)
            return Interrupted(console, interrupts);
        areas.problems.insert(areas.problems.begin(), files.problems.begin(), files.problems.end());
        for (const SourceProblem& problem : areas.problems)
            console.Problem(problem);
        for (const std::string& warning : areas.warnings)
            console.Warn(warning);
        for (const int mesh : command.meshes)
            if (std::none_of(areas.meshes.begin(), areas.meshes.end(), [mesh](const MeshAreas& m) { return m.mesh == mesh; }))
                console.Warn(Say(kMeshNowhere, language, std::to_string(mesh)));
        if (areas.meshes.empty()) {
            console.Tell(Say(kNoData, language));
            return 1;
        }
        if (WriteAreasFiles(MakeAreasTable(std::move(areas.meshes)), table, chart, console.Progress()) ==
            JobOutcome::Stopped)
            return Interrupted(console, interrupts);
        const int listed = Listed(console, {table, chart});
        return areas.problems.empty() ? listed : 1;
    } catch (const Error& failure) {
        console.Tell(failure.what());
    } catch (const std::exception& failure) {
        console.Tell(failure.what());
    }
    return 1;
}

int RunConvertCommand(const CommandLine& command, Language language)
{
    KeepLargeBuffers();
    Console console(language, command.quiet);
    InterruptScope interrupts;
    try {
        const RegionFiles files = ListRegionFiles(Paths(command.files));
        Conversion conversion = ConvertRegion(files, FilterOf(command), fs::path(command.outputDir),
                                              command.force ? Existing::Replace : Existing::Keep, console.Progress());
        conversion.problems.insert(conversion.problems.begin(), files.problems.begin(), files.problems.end());
        for (const SourceProblem& problem : conversion.problems)
            console.Problem(problem);
        for (const std::string& warning : conversion.warnings)
            console.Warn(warning);
        for (const fs::path& kept : conversion.kept)
            console.Tell(Say(kKept, language, kept.native()));
        const int listed = Listed(console, conversion.written);
        if (conversion.outcome == JobOutcome::Stopped)
            return Interrupted(console, interrupts);
        if (!conversion.kept.empty())
            console.Tell(Say(kSomeKept, language, std::to_string(conversion.kept.size())));
        if (conversion.written.empty() && conversion.kept.empty()) {
            console.Tell(Say(kNoData, language));
            return 1;
        }
        return conversion.problems.empty() && conversion.kept.empty() ? listed : 1;
    } catch (const Error& failure) {
        console.Tell(failure.what());
    } catch (const std::exception& failure) {
        console.Tell(failure.what());
    }
    return 1;
}

}  // namespace kasumida
