// A third-level mesh download of 2016 as the portal packs it (all 6,400
// third-level meshes of first-level mesh 5339, twelve class areas each),
// side by side in interleaved rounds: opening the zip through the driver and
// reading the class band, as the zip and as GDAL's folder of it
// (/vsizip/), and all twelve area bands (BANDS=AREAS); the floor, inflating
// the .dbf and a bare scan of its fields into 80 x 80 arrays of areas and
// the class of the largest.
#include <benchmark/benchmark.h>
#include <gdal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/model/mesh_geometry.h"
#include "core/read/zip/zip_archive.h"
#include "tools/shapefile_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace kasumida;
using bench::Folder;

constexpr const char* kStem = "L03-a-16_5339";
constexpr const char* kFolder = "L03-a-16_5339-jgd_GML";
// メッシュ, then 田 ... ゴルフ場 in Shift_JIS, as the 2009 to 2016 tables name them.
constexpr const char* kMeshField = "\x83\x81\x83\x62\x83\x56\x83\x85";
constexpr const char* kAreaFields[] = {
    "\x93\x63", "\x91\xbc\x94\x5f\x97\x70\x92\x6e", "\x90\x58\x97\xd1", "\x8d\x72\x92\x6e",
    "\x8c\x9a\x95\xa8\x97\x70\x92\x6e", "\x93\xb9\x98\x48", "\x93\x53\x93\xb9", "\x91\xbc\x97\x70\x92\x6e",
    "\x89\xcd\x90\xec\x8c\xce\x8f\xc0", "\x8a\x43\x95\x6c", "\x8a\x43\x90\x85\x88\xe6",
    "\x83\x53\x83\x8b\x83\x74\x8f\xea"};
constexpr int kValues[] = {1, 2, 5, 6, 7, 9, 17, 10, 11, 14, 15, 16};
constexpr std::size_t kFields = std::size(kAreaFields);
constexpr int kWidth = 12;  // N(12, 3)

struct Download {
    fs::path zip;
    std::string vsi;
};

// A few classes share each cell, irregularly as land does (a pattern that
// repeats would let the processor learn each field's number of digits), in
// square metres with three decimals.
std::string AreaOf(int south, int west, std::size_t field)
{
    std::uint32_t h = static_cast<std::uint32_t>(south * 7919 + west * 104729) ^ static_cast<std::uint32_t>(field * 2654435761u);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    if (h % 11 > 4)
        return "0.000";
    char text[32];
    // From a few square metres to a whole cell.
    std::snprintf(text, sizeof text, "%u.%03u", (h >> 8) % 1000000 >> (h % 5 * 4), h % 1000);
    return text;
}

const Download& TheDownload()
{
    static const Download download = [] {
        const fs::path folder = Folder() / kFolder;
        fs::create_directories(folder);
        const std::string base = (folder / kStem).string();
        tools::TextTable table;
        table.fields = {{kMeshField, 8}};
        for (const char* field : kAreaFields)
            table.fields.push_back({field, kWidth, 'N', 3});
        char mesh[16];
        for (int south = 0; south < kTertiaryCells; ++south)
            for (int west = 0; west < kTertiaryCells; ++west) {
                std::snprintf(mesh, sizeof mesh, "5339%d%d%d%d", south / 10, west / 10, south % 10, west % 10);
                std::vector<std::string> record{mesh};
                for (std::size_t field = 0; field < kFields; ++field)
                    record.push_back(AreaOf(south, west, field));
                table.records.push_back(std::move(record));
            }
        const tools::ShapefileBytes shapefile = tools::WriteCellShapefile(table, 0);
        bench::WriteInOneGo(base + ".shp", shapefile.shp);
        bench::WriteInOneGo(base + ".shx", shapefile.shx);
        bench::WriteInOneGo(base + ".dbf", shapefile.dbf);
        bench::WriteInOneGo(base + ".prj",
                            "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,"
                            "298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]");
        Download made;
        made.zip = Folder() / (std::string(kFolder) + ".zip");
        const std::string zip =
            "cd '" + Folder().string() + "' && zip -q -r '" + made.zip.string() + "' " + kFolder;
        if (std::system(zip.c_str()) != 0)
            throw std::runtime_error("zip failed");
        fs::remove_all(folder);
        bench::WriteInOneGo(made.zip, bench::ReadWhole(made.zip));
        made.vsi = "/vsizip/" + made.zip.string();
        return made;
    }();
    return download;
}

// The floor: the .dbf inflated by the zip reader, then each record's mesh
// code and twelve areas read where the header puts them (the whole square
// metres, the first decimal rounding), nothing checked, and the class of the
// largest area.
void Floor(benchmark::State& state)
{
    constexpr std::size_t kCells = static_cast<std::size_t>(kTertiaryCells) * kTertiaryCells;
    std::vector<std::array<std::uint32_t, kFields>> areas(kCells);
    std::vector<std::uint8_t> values(kCells);
    for (auto _ : state) {
        const auto archive = OpenFileSource(TheDownload().zip);
        const std::vector<ZipEntry> entries = ListZipEntries(*archive);
        const auto dbfEntry = std::find_if(entries.begin(), entries.end(),
                                           [](const ZipEntry& e) { return e.name.ends_with(".dbf"); });
        const std::vector<char> dbf = ExtractZipEntry(*archive, *dbfEntry, std::uint64_t{1} << 30);
        const auto u16 = [&](std::size_t at) {
            return static_cast<std::size_t>(static_cast<unsigned char>(dbf[at]) |
                                            static_cast<unsigned char>(dbf[at + 1]) << 8);
        };
        const std::size_t records = u16(4) | u16(6) << 16, header = u16(8), length = u16(10);
        std::fill(areas.begin(), areas.end(), std::array<std::uint32_t, kFields>{});
        // The fields in the order written: the deletion flag, 8 bytes of mesh
        // code, then twelve of 12 bytes.
        for (std::size_t n = 0; n < records; ++n) {
            const char* record = dbf.data() + header + n * length;
            const char* mesh = record + 1;
            const auto d = [&](int at) { return mesh[at] - '0'; };
            const std::size_t at = static_cast<std::size_t>(79 - (d(4) * 10 + d(6))) * 80 +
                                   static_cast<std::size_t>(d(5) * 10 + d(7));
            for (std::size_t field = 0; field < kFields; ++field) {
                const char* text = record + 9 + field * kWidth;
                std::uint32_t area = 0;
                int i = 0;
                while (text[i] == ' ')
                    ++i;
                for (; text[i] >= '0' && text[i] <= '9'; ++i)
                    area = area * 10 + static_cast<std::uint32_t>(text[i] - '0');
                areas[at][field] = area + (text[i] == '.' && text[i + 1] >= '5');
            }
        }
        for (std::size_t at = 0; at < kCells; ++at) {
            const auto largest = std::max_element(areas[at].begin(), areas[at].end());
            values[at] = *largest == 0 ? 0 : static_cast<std::uint8_t>(kValues[largest - areas[at].begin()]);
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::DoNotOptimize(areas.data());
    }
}

// Opens the download as a user names it (the zip, or the zip as GDAL's
// folder) and reads the class band, or every area band.
void ReadThroughDriver(benchmark::State& state, const std::string& name, bool areaBands)
{
    const char* const options[] = {"BANDS=AREAS", nullptr};
    std::vector<std::uint32_t> cells(static_cast<std::size_t>(kTertiaryCells) * kTertiaryCells * kFields);
    for (auto _ : state) {
        GDALDatasetH dataset =
            GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, areaBands ? options : nullptr, nullptr);
        if (dataset == nullptr)
            throw std::runtime_error(CPLGetLastErrorMsg());
        const int bands = GDALGetRasterCount(dataset);
        if (GDALDatasetRasterIO(dataset, GF_Read, 0, 0, kTertiaryCells, kTertiaryCells, cells.data(), kTertiaryCells,
                                kTertiaryCells, areaBands ? GDT_UInt32 : GDT_Byte, bands, nullptr, 0, 0, 0) !=
            CE_None)
            throw std::runtime_error(CPLGetLastErrorMsg());
        GDALClose(dataset);
        benchmark::DoNotOptimize(cells.data());
    }
}

void Driver(benchmark::State& state) { ReadThroughDriver(state, TheDownload().zip.string(), false); }
void DriverFolder(benchmark::State& state) { ReadThroughDriver(state, TheDownload().vsi, false); }
void DriverAreas(benchmark::State& state) { ReadThroughDriver(state, TheDownload().zip.string(), true); }

}  // namespace

int main(int argc, char** argv)
{
    ::setenv("GDAL_DRIVER_PATH", KASUMIDA_GDAL_PLUGIN_DIR, 1);
    ::setenv("GDAL_PAM_ENABLED", "NO", 1);
    GDALAllRegister();
    benchmark::Initialize(&argc, argv);
    const int rounds = bench::RoundsFromEnvironment();
    bench::RegisterRounds("Tertiary", rounds,
                          {{"floor", Floor}, {"driver", Driver}, {"driver vsizip", DriverFolder}, {"driver areas", DriverAreas}});
    std::printf("2016 download: %s, %.2f MiB\n", TheDownload().zip.filename().c_str(),
                static_cast<double>(fs::file_size(TheDownload().zip)) / (1 << 20));
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintRatioHeader(rounds);
    bench::PrintRatio(reporter, "Tertiary", "driver", "floor", "<= 1.5");
    bench::PrintRatio(reporter, "Tertiary", "driver vsizip", "floor", "<= 1.5");
    bench::PrintRatio(reporter, "Tertiary", "driver areas", "floor", "<= 1.5");
    fs::remove_all(Folder());
    benchmark::Shutdown();
}
