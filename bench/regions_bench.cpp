// The region commands as a user runs them, on whole 2021 subdivided-mesh
// downloads (630,000 cells a mesh, as bench/subdivided_bench.cpp makes one),
// side by side in interleaved rounds with their floor: `unzip -p` of each
// zip's .dbf piped into a bare scan of its two fields.
//
//   kasumida --areas over four meshes (four zips) / the floor       <= 1.0
//   kasumida --convert of the same four meshes / the same floor     <= 1.5
//   kasumida --areas over a national set of 176 meshes: seconds, / floor
//   its peak memory / the peak memory of a one-mesh run             <= 2
//
// The national set (176 zips of some 25 MB, over 4 GB in all, a minute or
// two to make) is made only when KASUMIDA_BENCH_NATIONAL is set; without it
// the memory is compared between the four meshes and one.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "bench/subdivided_download.h"
#include "core/model/mesh_geometry.h"
#include "tools/shapefile_writer.h"
#include "tools/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace kasumida;
using bench::Folder;

constexpr int kNationalMeshes = 176;

// A shapefile's header: 100 bytes, whose bounding box the readers check
// against the mesh codes of the table.
constexpr std::size_t kShapefileHeader = 100;

// A member whose first bytes differ from one archive to the next: those as a
// stored deflate block, then the rest deflated once.
struct HeadedMember {
    std::string body;  // after the header
    std::string bodyDeflated;
};

HeadedMember Headed(const std::string& bytes)
{
    const std::string body = bytes.substr(kShapefileHeader);
    return {body, tools::Pack({"", body}, tools::Packing::Quick).deflated};
}

tools::PackedMember WithHeader(const std::string& name, const std::string& header, const HeadedMember& member)
{
    tools::PackedMember packed;
    packed.name = name;
    packed.size = header.size() + member.body.size();
    const auto crc = libdeflate_crc32(0, header.data(), header.size());
    packed.crc = static_cast<std::uint32_t>(libdeflate_crc32(crc, member.body.data(), member.body.size()));
    // A stored block that is not the last (its three header bits 0, then
    // the byte's padding), its length and that length's complement.
    packed.deflated = std::string(1, '\0');
    const auto length = static_cast<std::uint16_t>(header.size());
    for (const std::uint16_t value : {length, static_cast<std::uint16_t>(~length)}) {
        packed.deflated += static_cast<char>(value & 0xFF);
        packed.deflated += static_cast<char>(value >> 8);
    }
    packed.deflated += header + member.bodyDeflated;
    return packed;
}

// The header's bounding box moved from mesh 5339 onto another mesh.
std::string MovedHeader(std::string header, int mesh)
{
    const double east = mesh % 100 - 39, north = (mesh / 100 - 53) / 1.5;
    for (const auto& [at, shift] : {std::pair{36, east}, std::pair{44, north}, std::pair{52, east}, std::pair{60, north}}) {
        double value = 0;
        std::memcpy(&value, header.data() + at, sizeof value);
        value += shift;
        std::memcpy(header.data() + at, &value, sizeof value);
    }
    return header;
}

// One whole mesh's shapefile as the portal writes it (one second-level mesh
// of sea without cells), made once.
struct WholeMesh {
    std::string dbf;
    std::string shpHeader, shxHeader;
    HeadedMember shp, shx;
    tools::PackedMember prj;
};

const WholeMesh& TheMesh()
{
    static const WholeMesh mesh = [] {
        const tools::ShapefileBytes shapefile = tools::WriteCellShapefile(bench::WholeMeshTable(), 0);
        WholeMesh made;
        made.dbf = shapefile.dbf;
        made.shpHeader = shapefile.shp.substr(0, kShapefileHeader);
        made.shxHeader = shapefile.shx.substr(0, kShapefileHeader);
        made.shp = Headed(shapefile.shp);
        made.shx = Headed(shapefile.shx);
        made.prj = tools::Pack({".prj", "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,"
                                        "298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"},
                               tools::Packing::Quick);
        return made;
    }();
    return mesh;
}

// The download of first-level mesh `mesh`: the table's mesh codes and the
// shapefile's bounding box are its own; the polygons stay where 5339's lie,
// which no reader places cells by.
void WriteDownload(const fs::path& folder, int mesh)
{
    const WholeMesh& whole = TheMesh();
    const std::string code = std::to_string(mesh);
    const std::string stem = "L03-b-21_" + code;
    const std::string inner = stem + "-jgd2011_GML/" + stem;
    std::string dbf = whole.dbf;
    const std::size_t header = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
    const std::size_t length = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
    for (std::size_t at = header + 1; at + 4 <= dbf.size(); at += length)
        dbf.replace(at, 4, code);
    tools::PackedMember prj = whole.prj;
    prj.name = inner + ".prj";
    const std::vector<tools::PackedMember> members{
        WithHeader(inner + ".shp", MovedHeader(whole.shpHeader, mesh), whole.shp),
        WithHeader(inner + ".shx", MovedHeader(whole.shxHeader, mesh), whole.shx),
        prj,
        tools::Pack({inner + ".dbf", dbf}, tools::Packing::Quick),
    };
    bench::WriteInOneGo(folder / (stem + "-jgd2011_GML.zip"), tools::WriteZip(members));
}

fs::path Downloads(const std::string& name, const std::vector<int>& meshes)
{
    const fs::path folder = Folder() / name;
    fs::create_directories(folder);
    for (const int mesh : meshes)
        WriteDownload(folder, mesh);
    return folder;
}

const fs::path& OneMesh()
{
    static const fs::path folder = Downloads("one", {5339});
    return folder;
}

const fs::path& FourMeshes()
{
    static const fs::path folder = Downloads("four", {5339, 5340, 5439, 5440});
    return folder;
}

// 176 first-level meshes of Japan, in rows from the south.
const fs::path& National()
{
    static const fs::path folder = [] {
        std::vector<int> meshes;
        for (int latitude = 36; static_cast<int>(meshes.size()) < kNationalMeshes; ++latitude)
            for (int longitude = 36; longitude <= 50 && static_cast<int>(meshes.size()) < kNationalMeshes; ++longitude)
                meshes.push_back(latitude * 100 + longitude);
        return Downloads("national", meshes);
    }();
    return folder;
}

// The floor: each .dbf inflated by unzip into a pipe, and each record's mesh
// code and class code read where the header puts them, nothing checked.
void ScanTables(const fs::path& folder)
{
    std::vector<std::uint8_t> cells;
    std::vector<char> dbf;
    std::array<char, 1 << 16> buffer;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string command = "unzip -p '" + entry.path().string() + "' '*.dbf'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            throw std::runtime_error("cannot run unzip");
        dbf.clear();
        for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            dbf.insert(dbf.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        if (::pclose(pipe) != 0 || dbf.size() < 32)
            throw std::runtime_error("unzip failed");
        bench::ScanSubdividedTable(dbf, cells);
        benchmark::DoNotOptimize(cells.data());
    }
}

// Runs the program to its end, its output thrown away; its peak memory in
// KiB. A child forked from a large process counts that process's pages until
// it execs: measured from a small one, it counts only its own.
long RunProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(KASUMIDA_PROGRAM)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // What this program has yet to print is not the child's to print.
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("kasumida failed: " + arguments.front() + " " + arguments[1]);
    return usage.ru_maxrss;
}

// The peak memory of a run, measured by this program started afresh with
// "--peak" before the arguments.
long PeakMemory(const std::vector<std::string>& arguments)
{
    std::string command = "'/proc/" + std::to_string(::getpid()) + "/exe' --peak";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    std::fflush(stdout);
    FILE* pipe = ::popen(command.c_str(), "r");
    long peak = 0;
    if (pipe == nullptr || std::fscanf(pipe, "%ld", &peak) != 1 || ::pclose(pipe) != 0)
        throw std::runtime_error("cannot measure " + command);
    return peak;
}

std::vector<std::string> Areas(const fs::path& folder)
{
    return {"--areas", folder.string(), "--output", (Folder() / (folder.filename().string() + ".csv")).string(),
            "--force", "--quiet"};
}

bench::Step FloorOf(const fs::path& (*folder)())
{
    return {"floor", [folder](benchmark::State& state) {
                for (auto _ : state)
                    ScanTables(folder());
            }};
}

// Each table new, as a first run writes it: a file replaced is made safe
// on the disk first, which measures the disk.
bench::Step AreasOf(const fs::path& (*folder)())
{
    return {"areas", [folder](benchmark::State& state) {
                const std::vector<std::string> arguments = Areas(folder());
                for (auto _ : state) {
                    state.PauseTiming();
                    fs::remove(arguments[3]);
                    fs::remove(fs::path(arguments[3]).replace_extension(".svg"));
                    state.ResumeTiming();
                    RunProgram(arguments);
                }
            }};
}

// Into a fresh folder each time, as a first conversion writes.
void Convert(benchmark::State& state)
{
    const fs::path out = Folder() / "maps";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        RunProgram({"--convert", FourMeshes().string(), "--output-dir", out.string(), "--quiet"});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string_view(argv[1]) == "--peak") {
        std::printf("%ld\n", RunProgram(std::vector<std::string>(argv + 2, argv + argc)));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    const int rounds = bench::RoundsFromEnvironment();
    const bool national = std::getenv("KASUMIDA_BENCH_NATIONAL") != nullptr;
    std::printf("making the downloads...\n");
    std::fflush(stdout);
    FourMeshes();
    OneMesh();
    if (national)
        National();
    std::printf("2021 download: %.1f MiB a mesh\n",
                static_cast<double>(fs::file_size(FourMeshes() / "L03-b-21_5339-jgd2011_GML.zip")) / (1 << 20));
    bench::RegisterRounds("FourMeshes", rounds, {FloorOf(FourMeshes), AreasOf(FourMeshes), {"convert", Convert}});
    if (national)
        bench::RegisterRounds("National", rounds, {FloorOf(National), AreasOf(National)});
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bench::PrintRatioHeader(rounds);
    bench::PrintRatio(reporter, "FourMeshes", "areas", "floor", "<= 1.0");
    bench::PrintRatio(reporter, "FourMeshes", "convert", "floor", "<= 1.5");
    if (national) {
        bench::PrintRatio(reporter, "National", "areas", "floor", "reported");
        std::vector<double> seconds;
        for (const auto& [name, milliseconds] : reporter.milliseconds)
            if (name.starts_with("National/areas/"))
                seconds.push_back(milliseconds / 1000);
        std::sort(seconds.begin(), seconds.end());
        if (!seconds.empty())
            std::printf("\n--areas over %d meshes: %.2f s (median of %zu rounds; %.2f-%.2f)\n", kNationalMeshes,
                        seconds[seconds.size() / 2], seconds.size(), seconds.front(), seconds.back());
    }
    const long one = PeakMemory(Areas(OneMesh()));
    const long all = PeakMemory(Areas(national ? National() : FourMeshes()));
    std::printf("\npeak memory of --areas: one mesh %ld KiB, %s %ld KiB: %.2f (target <= 2)\n", one,
                national ? "176 meshes" : "four meshes", all, static_cast<double>(all) / static_cast<double>(one));
    if (std::getenv("KASUMIDA_BENCH_KEEP") == nullptr)
        fs::remove_all(Folder());
    benchmark::Shutdown();
}
