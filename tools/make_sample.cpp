// Writes the sample land-use data files: an invented first-level mesh with a
// coast, sea and islands, rivers draining the hills, paddies along the
// valleys, forest on the hills, towns at the river mouths joined by roads,
// and beaches. Everything is integer arithmetic on a fixed seed, so every
// build on every machine writes the same bytes.
//
//   make_sample OUTPUT.lus   the one first-level mesh as a .lus file
//   make_sample OUTPUT.dat   the same land in the unified text format of the
//                            2006 survey (its eleven classes, golf courses
//                            among them), with a second, mirrored coast in a
//                            first-level mesh that is not adjacent
//   make_sample L03-51M….dat a corner of the same land in the 1976 survey's
//                            layout and fifteen classes
//   make_sample L03-b-76_5133_GML.zip
//                            that corner as the portal serves the 1976
//                            survey today: a shapefile of one square per cell
//                            with one-character codes, in a zip, no .prj
//   make_sample L03-b-21_5133-jgd2011_GML.zip
//                            two second-level meshes of towns, golf courses
//                            and coast in the 2021 survey's four-digit codes,
//                            a railway apart from the roads, with a .prj for
//                            JGD2011, inside a folder of the zip
//   make_sample L03-b-u-16_5133-jgd_GML.zip
//                            those second-level meshes in the urban survey of
//                            2016: the towns' building land by kind and their
//                            other land as public facilities, vacant lots and
//                            parks, the field names in Shift_JIS without a
//                            .cpg, with a .prj for JGD2000
//   make_sample L03-a-16_5133-jgd_GML.zip
//                            the same six second-level meshes as the 2016
//                            survey's third-level mesh: per 1 km cell, the
//                            area of each class in square metres, summed from
//                            the 100 m cells on the GRS80 ellipsoid

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "tools/shapefile_writer.h"
#include "tools/zip_writer.h"

namespace {

using kasumida::tools::TextTable;
using kasumida::tools::ZipMember;

constexpr int kSize = 800;              // cells along each side of a first-level mesh
constexpr const char* kFirstLevel = "5133";
constexpr int kRiverFlow = 2000;      // catchment, in cells, where a stream shows as water

enum Code : std::uint8_t {
    Unsurveyed = 0,
    Paddy = 1,
    Field = 2,
    Orchard = 3,
    OtherTrees = 4,
    Forest = 5,
    Wasteland = 6,
    Building = 7,
    LowRiseBuilding = 8,
    Transport = 9,
    OtherLand = 10,
    InlandWater = 11,
    River = 12,
    RiverBedInUse = 13,
    Beach = 14,
    Sea = 15,
    GolfCourse = 16,
    Railway = 17,  // 0902 鉄道 of the 2021 survey; 幹線交通用地 before
    // The urban survey's building land and other land, by kind.
    HighRise = 18,
    Factory = 19,
    LowRise = 20,
    DenseLowRise = 21,
    PublicFacility = 22,
    VacantLand = 23,
    Park = 24,
};

// A grid in map order: row 0 is the northern edge, column 0 the western one.
template <typename T>
class Grid {
public:
    explicit Grid(T fill) : cells_(kSize * kSize, fill) {}
    T& operator()(int x, int y) { return cells_[static_cast<std::size_t>(y * kSize + x)]; }
    T operator()(int x, int y) const { return cells_[static_cast<std::size_t>(y * kSize + x)]; }
    T& operator[](int i) { return cells_[static_cast<std::size_t>(i)]; }
    T operator[](int i) const { return cells_[static_cast<std::size_t>(i)]; }

private:
    std::vector<T> cells_;
};

bool Inside(int x, int y) { return x >= 0 && y >= 0 && x < kSize && y < kSize; }

std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed)
{
    std::uint32_t h = seed * 0x9E3779B1u ^ x * 0x85EBCA77u ^ y * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Smooth value noise in 0..1023 with lattice points every `scale` cells.
int ValueNoise(int x, int y, int scale, std::uint32_t seed)
{
    const int gx = x / scale;
    const int gy = y / scale;
    auto lattice = [&](int i, int j) {
        return static_cast<int>(Hash(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), seed) & 1023u);
    };
    // Smoothstep weights in 0..1024 hide the lattice's straight seams.
    auto weight = [&](int offset) {
        const int t = offset * 1024 / scale;
        return t * t / 1024 * (3 * 1024 - 2 * t) / 1024;
    };
    const int wx = weight(x - gx * scale);
    const int wy = weight(y - gy * scale);
    const int top = lattice(gx, gy) + (lattice(gx + 1, gy) - lattice(gx, gy)) * wx / 1024;
    const int bottom = lattice(gx, gy + 1) + (lattice(gx + 1, gy + 1) - lattice(gx, gy + 1)) * wx / 1024;
    return top + (bottom - top) * wy / 1024;
}

// Octaves of value noise from `scale` down to a few cells, in -512..511.
int Fractal(int x, int y, int scale, std::uint32_t seed)
{
    int sum = 0;
    int total = 0;
    for (int amplitude = 16; scale >= 3 && amplitude >= 1; scale /= 2, amplitude /= 2) {
        sum += (ValueNoise(x, y, scale, seed + static_cast<std::uint32_t>(scale)) - 512) * amplitude;
        total += amplitude;
    }
    return sum / total;
}

// Integer chance in 0..999 for a single cell.
int Chance(int x, int y, std::uint32_t seed)
{
    return static_cast<int>(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed) % 1000u);
}

constexpr std::array<std::pair<int, int>, 8> kNeighbours{
    {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}}};

// Four-neighbour distance from every cell to the nearest cell that `source`
// accepts, capped at `limit`.
template <typename Pred>
Grid<int> DistanceTo(Pred source, int limit)
{
    Grid<int> distance(limit);
    std::queue<int> queue;
    for (int i = 0; i < kSize * kSize; ++i)
        if (source(i % kSize, i / kSize)) {
            distance[i] = 0;
            queue.push(i);
        }
    while (!queue.empty()) {
        const int i = queue.front();
        queue.pop();
        const int next = distance[i] + 1;
        if (next >= limit)
            continue;
        for (std::size_t k = 0; k < 4; ++k) {
            const int x = i % kSize + kNeighbours[k].first;
            const int y = i / kSize + kNeighbours[k].second;
            if (Inside(x, y) && distance(x, y) > next) {
                distance(x, y) = next;
                queue.push(y * kSize + x);
            }
        }
    }
    return distance;
}

struct Terrain {
    Grid<int> height{0};        // below 0 is sea
    Grid<int> flow{0};          // number of cells draining through each cell
    Grid<int> depression{0};    // depth of the water a closed hollow would hold
    std::vector<int> mouths;    // where the larger rivers reach the sea
};

Terrain ShapeTerrain()
{
    Terrain t;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // The coast runs from north-north-east to south-south-west with the
            // sea to the east; the noise cuts bays and capes into it.
            const int coast = 600 - x - y * 220 / kSize + Fractal(x, y, 200, 11) * 260 / 512;
            int h = coast * 2 + Fractal(x, y, 100, 23) * 220 / 512;
            // A few islands off the coast.
            const int island = Fractal(x, y, 50, 37) - 300 + std::max(0, coast + 150) / 2;
            if (h < 0 && island > 0)
                h = island;
            t.height(x, y) = h;
        }

    // Priority flood from the sea and the map's landward edges: every land
    // cell drains to the neighbour it was reached from, so hollows fill up
    // instead of trapping the rivers.
    Grid<int> filled(0);
    Grid<int> downstream(-1);
    Grid<char> seen(0);
    using Entry = std::pair<int, int>;  // (water level, cell)
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    for (int i = 0; i < kSize * kSize; ++i) {
        const int x = i % kSize;
        const int y = i / kSize;
        if (t.height[i] < 0 || x == 0 || y == 0 || y == kSize - 1) {
            seen[i] = 1;
            open.emplace(t.height[i], i);
        }
    }
    std::vector<int> order;
    order.reserve(kSize * kSize);
    while (!open.empty()) {
        const auto [level, i] = open.top();
        open.pop();
        order.push_back(i);
        for (const auto& [dx, dy] : kNeighbours) {
            const int x = i % kSize + dx;
            const int y = i / kSize + dy;
            if (!Inside(x, y) || seen(x, y))
                continue;
            seen(x, y) = 1;
            const int j = y * kSize + x;
            filled[j] = std::max(t.height[j], level + 1);
            t.depression[j] = filled[j] - t.height[j];
            downstream[j] = i;
            open.emplace(filled[j], j);
        }
    }
    // Cells leave the queue downstream first, so walking the order backwards
    // adds up each catchment before its outlet is reached.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int i = *it;
        t.flow[i] += 1;
        if (downstream[i] >= 0) {
            const int j = downstream[i];
            if (t.height[j] >= 0)
                t.flow[j] += t.flow[i];
            else if (t.flow[i] > 6000)
                t.mouths.push_back(i);
        }
    }
    return t;
}

void Paint(Grid<std::uint8_t>& map, int x, int y, int radius, Code code, const Grid<int>& height)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (Inside(x + dx, y + dy) && height(x + dx, y + dy) >= 0 && dx * dx + dy * dy <= radius * radius + 1)
                map(x + dx, y + dy) = code;
}

// A road from one town to the next, bending a little; it stops at the sea.
// Its cells are marked in `line` too, where given.
void DrawRoad(Grid<std::uint8_t>& map, const Terrain& t, int x0, int y0, int x1, int y1, std::uint32_t seed,
              Grid<std::uint8_t>* line = nullptr)
{
    const auto lay = [&](int x, int y) {
        map(x, y) = Transport;
        if (line != nullptr)
            (*line)(x, y) = 1;
    };
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    int previousX = x0;
    int previousY = y0;
    for (int s = 0; s <= steps; ++s) {
        const int bend = (ValueNoise(s, 0, 60, seed) - 512) * 40 / 512;
        int x = x0 + (x1 - x0) * s / std::max(steps, 1);
        int y = y0 + (y1 - y0) * s / std::max(steps, 1);
        // Bend across the direction of travel, tapering to nothing at the ends.
        const int taper = std::min(s, steps - s);
        const int offset = bend * std::min(taper, 60) / 60;
        if (std::abs(x1 - x0) > std::abs(y1 - y0))
            y += offset;
        else
            x += offset;
        if (!Inside(x, y) || t.height(x, y) < 0)
            return;
        // Fill the corner between diagonal steps so the road stays connected.
        if (x != previousX && y != previousY)
            lay(x, previousY);
        lay(x, y);
        previousX = x;
        previousY = y;
    }
}

// The land as the earliest survey found it, on the Tokyo datum's grid of the
// first-level mesh. The line inland from the northern town is a railway:
// its cells are marked in `railway`, where given.
Grid<std::uint8_t> LayOutLandUse(const Terrain& t, Grid<std::uint8_t>* railway = nullptr)
{
    Grid<std::uint8_t> map(Sea);
    const Grid<int> toRiver = DistanceTo([&](int x, int y) { return t.height(x, y) >= 0 && t.flow(x, y) > kRiverFlow; }, 64);
    const Grid<int> toSea = DistanceTo([&](int x, int y) { return t.height(x, y) < 0; }, 64);

    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int h = t.height(x, y);
            if (h < 0)
                continue;
            const int patch = Fractal(x, y, 25, 41);     // field patterns
            const int wild = Fractal(x, y, 50, 43);      // larger stands
            // The valley floor widens as the river grows.
            const int valley = 10 + std::min(t.flow(x, y) / 200, 30) + patch / 40;
            const int relief = h - toRiver(x, y) * 4;
            Code code = Forest;
            if (h < 200 || (toRiver(x, y) < valley && relief < 500))
                code = patch > 120 ? Field : Paddy;
            else if (h < 380)
                code = wild > 150 ? Orchard : wild < -170 ? OtherTrees : patch > 200 ? Field : Forest;
            else if (wild > 260)
                code = Wasteland;
            else if (wild < -280 && h < 600)
                code = OtherLand;  // a golf course or a quarry in the hills
            if (code == Paddy && Chance(x, y, 51) < 4)
                code = OtherTrees;  // a copse among the paddies
            if ((code == Paddy || code == Field) && ValueNoise(x, y, 7, 57) > 880)
                code = Building;  // a hamlet
            if (toSea(x, y) <= 3 && h < 90 && Fractal(x, y, 50, 53) > -40)
                code = Beach;
            if (t.depression(x, y) > 90)
                code = InlandWater;  // a lake where the hollow is deep
            map(x, y) = code;
        }

    // Rivers, wider downstream.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int flow = t.flow(x, y);
            if (t.height(x, y) < 0 || flow <= kRiverFlow)
                continue;
            Paint(map, x, y, flow > 40000 ? 2 : flow > 9000 ? 1 : 0, InlandWater, t.height);
        }

    // Towns at the river mouths and the coast, thinning out from the centre.
    std::vector<std::pair<int, int>> towns;
    for (const int mouth : t.mouths) {
        const int mx = mouth % kSize;
        const int my = mouth / kSize;
        const bool nearOther = std::any_of(towns.begin(), towns.end(), [&](const auto& town) {
            return std::abs(town.first - mx) + std::abs(town.second - my) < 120;
        });
        if (!nearOther)
            towns.emplace_back(mx, my);
    }
    for (std::size_t n = 0; n < towns.size(); ++n) {
        const auto [cx, cy] = towns[n];
        const int radius = 28 + static_cast<int>(Hash(static_cast<std::uint32_t>(n), 0, 61) % 30u);
        for (int y = cy - 2 * radius; y <= cy + 2 * radius; ++y)
            for (int x = cx - 2 * radius; x <= cx + 2 * radius; ++x) {
                if (!Inside(x, y) || t.height(x, y) < 0 || map(x, y) == InlandWater || t.height(x, y) > 400)
                    continue;
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                const int reach = radius + Fractal(x, y, 25, 67) / 12;
                if (d2 > reach * reach)
                    continue;
                // Solid in the centre, in blocks and clusters towards the edge.
                const int score = 1000 - d2 * 1000 / (reach * reach) + Fractal(x, y, 6, 73) * 4 / 5 +
                                  (Chance(x, y, 71) - 500) / 3;
                if (score > 380)
                    map(x, y) = Chance(x, y, 79) < 40 ? OtherLand : Building;
            }
    }

    // Roads from each town to the next along the coast, north to south (ties
    // broken by column, so that every library sorts alike).
    std::sort(towns.begin(), towns.end(), [](const auto& a, const auto& b) {
        return std::pair(a.second, a.first) < std::pair(b.second, b.first);
    });
    for (std::size_t n = 1; n < towns.size(); ++n)
        DrawRoad(map, t, towns[n - 1].first, towns[n - 1].second, towns[n].first, towns[n].second,
                 static_cast<std::uint32_t>(n) + 80u);
    // And a road inland up each large valley, from the town to the western edge.
    for (std::size_t n = 0; n < towns.size(); ++n)
        DrawRoad(map, t, towns[n].first, towns[n].second, 0, towns[n].second + (n % 2 == 0 ? 60 : -60),
                 static_cast<std::uint32_t>(n) + 90u, n == 0 ? railway : nullptr);
    // Houses and shops along the roads through the farmland.
    const Grid<int> toRoad = DistanceTo([&](int x, int y) { return map(x, y) == Transport; }, 4);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if ((map(x, y) == Paddy || map(x, y) == Field) && toRoad(x, y) <= 2 &&
                Chance(x, y, 83) < 300 - 100 * toRoad(x, y))
                map(x, y) = Building;
    return map;
}

// One record per third-level mesh, in mesh-code order: the code, then 100
// two-digit cells from the southern row up, west to east, then two unused
// characters, ending in CR LF.
std::string Records(const Grid<std::uint8_t>& map)
{
    std::string out;
    out.reserve(6400 * 212);
    for (int d5 = 0; d5 < 8; ++d5)
        for (int d6 = 0; d6 < 8; ++d6)
            for (int d7 = 0; d7 < 10; ++d7)
                for (int d8 = 0; d8 < 10; ++d8) {
                    out += kFirstLevel;
                    for (const int digit : {d5, d6, d7, d8})
                        out += static_cast<char>('0' + digit);
                    for (int r = 0; r < 10; ++r)
                        for (int c = 0; c < 10; ++c) {
                            const int x = 100 * d6 + 10 * d8 + c;
                            const int y = kSize - 1 - (100 * d5 + 10 * d7 + r);
                            const int code = map(x, y);
                            out += static_cast<char>('0' + code / 10);
                            out += static_cast<char>('0' + code % 10);
                        }
                    out += "00\r\n";
                }
    return out;
}

// The same land as later surveys find it, still on the Tokyo datum's grid:
// each survey builds on the one before. By 2006 the towns have spread over the
// paddies around them, a new road runs from the western hills to the northern
// town, and a golf course has been cut out of the forest north of it. By 2021
// the towns have spread further, houses line the new road, and paddies high
// up the valleys have been left to grow wild.
Grid<std::uint8_t> Developed(Grid<std::uint8_t> map, const Terrain& t, int year)
{
    const auto farmland = [](std::uint8_t code) {
        return code == Paddy || code == Field || code == Orchard || code == OtherTrees;
    };
    // Building land among the cells around each cell (13 x 13), from a table
    // of sums over the rectangles from the corner.
    const auto spread = [&](std::uint32_t seed) {
        constexpr int kReach = 6;
        std::vector<int> sums(static_cast<std::size_t>((kSize + 1) * (kSize + 1)), 0);
        const auto sum = [&](int x, int y) -> int& { return sums[static_cast<std::size_t>(y * (kSize + 1) + x)]; };
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                sum(x + 1, y + 1) = sum(x, y + 1) + sum(x + 1, y) - sum(x, y) + (map(x, y) == Building ? 1 : 0);
        Grid<std::uint8_t> grown = map;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (!farmland(map(x, y)) || t.height(x, y) > 300)
                    continue;
                const int x0 = std::max(0, x - kReach), x1 = std::min(kSize, x + kReach + 1);
                const int y0 = std::max(0, y - kReach), y1 = std::min(kSize, y + kReach + 1);
                const int built = sum(x1, y1) - sum(x0, y1) - sum(x1, y0) + sum(x0, y0);
                const int share = built * 1000 / ((x1 - x0) * (y1 - y0));  // per mille
                // New streets fill in blocks where the town already is dense.
                if (share > 250 && ValueNoise(x, y, 5, seed) + share / 2 > 650)
                    grown(x, y) = Chance(x, y, seed + 1) < 60 ? OtherLand : Building;
            }
        map = grown;
    };
    if (year >= 2006) {
        spread(211);
        // The new road bridges the rivers it crosses without taking their
        // cells.
        Grid<std::uint8_t> road = map;
        DrawRoad(road, t, 0, 205, 540, 125, 213);
        for (int i = 0; i < kSize * kSize; ++i)
            if (road[i] == Transport && map[i] != InlandWater)
                map[i] = Transport;
        // A golf course of some 150 ha on the forested hill north of the
        // northern town.
        for (int y = 30; y < 55; ++y)
            for (int x = 415; x < 450; ++x) {
                const int dx = x - 432, dy = y - 42;
                if (map(x, y) == Forest && 36 * dx * dx + 81 * dy * dy + 2 * Fractal(x, y, 6, 215) < 36 * 81)
                    map(x, y) = GolfCourse;
            }
    }
    if (year >= 2021) {
        spread(221);
        const Grid<int> toRoad = DistanceTo([&](int x, int y) { return map(x, y) == Transport; }, 4);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (farmland(map(x, y)) && toRoad(x, y) <= 2 && Chance(x, y, 223) < 200 - 60 * toRoad(x, y))
                    map(x, y) = Building;
                else if (map(x, y) == Paddy && t.height(x, y) > 240 && ValueNoise(x, y, 9, 225) > 800)
                    map(x, y) = Wasteland;
            }
    }
    return map;
}

// The Tokyo datum's ellipsoid (Bessel 1841) and that of JGD2000 and JGD2011
// (GRS80), and the geocentric translation from Tokyo to JGD2000 the data is
// declared with (EPSG:15483), in metres.
struct Ellipsoid {
    double a;
    double f;
    double E2() const { return f * (2 - f); }
};
constexpr Ellipsoid kBessel{6377397.155, 1 / 299.1528128};
constexpr Ellipsoid kGrs80{6378137.0, 1 / 298.257222101};
constexpr double kTokyoToJgd[3] = {-146.414, 507.337, 680.507};
constexpr double kPi = 3.14159265358979323846;

// The latitude and longitude (degrees) on the Tokyo datum of the point at
// `latitude`, `longitude` on the JGD2000 datum, on the ground (height 0).
std::pair<double, double> OnTokyoDatum(double latitude, double longitude)
{
    const double phi = latitude * kPi / 180, lambda = longitude * kPi / 180;
    const double n = kGrs80.a / std::sqrt(1 - kGrs80.E2() * std::sin(phi) * std::sin(phi));
    const double x = n * std::cos(phi) * std::cos(lambda) - kTokyoToJgd[0];
    const double y = n * std::cos(phi) * std::sin(lambda) - kTokyoToJgd[1];
    const double z = n * (1 - kGrs80.E2()) * std::sin(phi) - kTokyoToJgd[2];
    // Back to latitude on Bessel's ellipsoid by fixed-point steps, which
    // settle to the last bit within a few.
    const double p = std::sqrt(x * x + y * y);
    const double e2 = kBessel.E2();
    double tokyo = std::atan2(z, p * (1 - e2));
    for (int step = 0; step < 8; ++step) {
        const double nb = kBessel.a / std::sqrt(1 - e2 * std::sin(tokyo) * std::sin(tokyo));
        const double h = p / std::cos(tokyo) - nb;
        tokyo = std::atan2(z, p * (1 - e2 * nb / (nb + h)));
    }
    return {tokyo * 180 / kPi, std::atan2(y, x) * 180 / kPi};
}

// The land on the JGD grid of the same first-level mesh, which lies some 400 m
// south-east of the Tokyo grid of the same codes: each cell takes the Tokyo
// cell its centre lies in, as the comparison resamples a Tokyo survey. Cells
// whose centre lies beyond the Tokyo mesh take its nearest edge cell: that
// land is of the neighbouring mesh, which the sample does not lay out.
Grid<std::uint8_t> OnJgdGrid(const Grid<std::uint8_t>& tokyo)
{
    const double north = std::stoi(std::string(kFirstLevel).substr(0, 2)) / 1.5 + 2 / 3.0;
    const double west = 100 + std::stoi(std::string(kFirstLevel).substr(2, 2));
    Grid<std::uint8_t> jgd(Unsurveyed);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const auto [latitude, longitude] = OnTokyoDatum(north - (y + 0.5) / 1200.0, west + (x + 0.5) / 800.0);
            const int row = static_cast<int>(std::floor((north - latitude) * 1200.0));
            const int column = static_cast<int>(std::floor((longitude - west) * 800.0));
            jgd(x, y) = tokyo(std::clamp(column, 0, kSize - 1), std::clamp(row, 0, kSize - 1));
        }
    return jgd;
}

// The 2006 survey merges farmland other than paddies (orchards and other
// tree crops among it) and adds golf courses among the other land in the
// hills.
Grid<std::uint8_t> RefineFor2006(Grid<std::uint8_t> map, const Terrain& t)
{
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            std::uint8_t& code = map(x, y);
            if (code == Orchard || code == OtherTrees)
                code = Field;
            else if (code == OtherLand && t.height(x, y) >= 380)
                code = GolfCourse;
        }
    return map;
}

// The 1976 survey tells apart what the .lus codes lump together: low-rise
// building land (all but the town centres), rivers from lakes, and the
// fields and parks inside the wide river beds.
Grid<std::uint8_t> RefineFor1976(Grid<std::uint8_t> map, const Terrain& t)
{
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            std::uint8_t& code = map(x, y);
            if (code == Building && ValueNoise(x, y, 9, 101) <= 700)
                code = LowRiseBuilding;
            else if (code == InlandWater && t.depression(x, y) <= 90)
                code = t.flow(x, y) > 9000 && ValueNoise(x, y, 5, 103) > 760 ? RiverBedInUse : River;
        }
    return map;
}

// The towns as the urban survey of 2016 tells them apart: high-rise buildings
// where building land is densest, dense low-rise around them, open low-rise
// towards the edges and among the fields, factories in blocks near the
// coast; other land among buildings becomes parks, public facilities or
// vacant lots, other land outside the towns vacant.
Grid<std::uint8_t> SplitForUrbanSurvey(Grid<std::uint8_t> map, const Terrain& t)
{
    // Building land per mille among the cells around each (13 x 13), from a
    // table of sums over the rectangles from the corner.
    constexpr int kReach = 6;
    std::vector<int> sums(static_cast<std::size_t>((kSize + 1) * (kSize + 1)), 0);
    const auto sum = [&](int x, int y) -> int& { return sums[static_cast<std::size_t>(y * (kSize + 1) + x)]; };
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            sum(x + 1, y + 1) = sum(x, y + 1) + sum(x + 1, y) - sum(x, y) + (map(x, y) == Building ? 1 : 0);
    const Grid<int> toSea = DistanceTo([&](int x, int y) { return t.height(x, y) < 0; }, 64);
    Grid<std::uint8_t> urban = map;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::uint8_t code = map(x, y);
            if (code != Building && code != OtherLand)
                continue;
            const int x0 = std::max(0, x - kReach), x1 = std::min(kSize, x + kReach + 1);
            const int y0 = std::max(0, y - kReach), y1 = std::min(kSize, y + kReach + 1);
            const int built = sum(x1, y1) - sum(x0, y1) - sum(x1, y0) + sum(x0, y0);
            const int share = built * 1000 / ((x1 - x0) * (y1 - y0));
            if (code == OtherLand) {
                const int kind = ValueNoise(x, y, 4, 231);
                urban(x, y) = share < 300 ? VacantLand : kind > 620 ? Park : kind < 380 ? PublicFacility : VacantLand;
            } else if (toSea(x, y) < 40 && share > 400 && ValueNoise(x, y, 15, 233) > 700) {
                urban(x, y) = Factory;
            } else {
                urban(x, y) = share + ValueNoise(x, y, 5, 235) / 8 > 900 ? HighRise
                              : share > 600                                 ? DenseLowRise
                                                                            : LowRise;
            }
        }
    return urban;
}

// The unified text format: a header record, then one record per third-level
// mesh of 120 characters in the 2006 layout: layer code, mesh size, the
// 8-digit mesh code, the surveyed area in square metres, then the 100 cells
// as one character each (1-9, A-G for 10-16, 0 outside the survey), southern
// row first, west to east.
constexpr int kUnifiedLine = 120;

std::string Padded(std::string text, std::size_t width)
{
    text.resize(width, ' ');
    return text;
}

std::string Number(long long value, int width)
{
    std::string digits = std::to_string(value);
    return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

void AppendUnifiedRecords(std::string& out, const std::string& firstLevel, const Grid<std::uint8_t>& map, long long& lines)
{
    for (int d5 = 0; d5 < 8; ++d5)
        for (int d6 = 0; d6 < 8; ++d6)
            for (int d7 = 0; d7 < 10; ++d7)
                for (int d8 = 0; d8 < 10; ++d8) {
                    std::string cells;
                    int surveyed = 0;
                    for (int r = 0; r < 10; ++r)
                        for (int c = 0; c < 10; ++c) {
                            const int code = map(100 * d6 + 10 * d8 + c, kSize - 1 - (100 * d5 + 10 * d7 + r));
                            cells += "0123456789ABCDEFG"[code];
                            surveyed += code != Unsurveyed;
                        }
                    if (surveyed == 0)
                        continue;  // a mesh outside the survey has no record
                    std::string line = "M   3" + firstLevel;
                    for (const int digit : {d5, d6, d7, d8})
                        line += static_cast<char>('0' + digit);
                    line += Number(surveyed * 10000LL, 7) + cells;
                    out += line + "\r\n";
                    ++lines;
                }
}

std::string UnifiedText(const Grid<std::uint8_t>& map)
{
    // The second coast: the same land mirrored, sea to the west, and only
    // its southern half surveyed.
    Grid<std::uint8_t> mirrored(Unsurveyed);
    for (int y = kSize / 2; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            mirrored(x, y) = map(kSize - 1 - x, y);

    std::string records;
    long long lines = 1;
    AppendUnifiedRecords(records, kFirstLevel, map, lines);
    AppendUnifiedRecords(records, "5235", mirrored, lines);
    const std::string header = Padded("H  " + Padded("MLIT", 10) + Padded("L03-18M", 10) + " 4" + "2006" +
                                          Number(kUnifiedLine, 4) + Number(lines, 8),
                                      kUnifiedLine);
    return header + "\r\n" + records;
}

// The 1976 survey's layout, 237 characters: layer code, mesh size, the
// 8-digit mesh code, an administrative code, the area of the third-level
// mesh, the areas of classes 1-F and their total (each 7 digits, square
// metres), then the 100 cells as one character each, southern row first.
// Only six second-level meshes in the north of the mesh, where coast, lake,
// rivers and towns meet, to keep the file small.
constexpr int kEarlyLine = 237;
constexpr int kEarlySouth = 6;  // second-level rows 6-7 …
constexpr int kEarlyWest = 3;   // … and columns 3-5

std::string EarlyText(const Grid<std::uint8_t>& map)
{
    std::string records;
    long long lines = 1;
    for (int d5 = kEarlySouth; d5 < kEarlySouth + 2; ++d5)
        for (int d6 = kEarlyWest; d6 < kEarlyWest + 3; ++d6)
            for (int d7 = 0; d7 < 10; ++d7)
                for (int d8 = 0; d8 < 10; ++d8) {
                    std::string cells;
                    std::array<long long, 16> areas{};
                    for (int r = 0; r < 10; ++r)
                        for (int c = 0; c < 10; ++c) {
                            const int code = map(100 * d6 + 10 * d8 + c, kSize - 1 - (100 * d5 + 10 * d7 + r));
                            cells += "0123456789ABCDEF"[code];
                            areas[static_cast<std::size_t>(code)] += 10000;
                        }
                    std::string line = std::string("M   3") + kFirstLevel;
                    for (const int digit : {d5, d6, d7, d8})
                        line += static_cast<char>('0' + digit);
                    line += "00000" + Number(1000000, 7);  // no administrative code: invented land
                    long long total = 0;
                    for (std::size_t code = 1; code < areas.size(); ++code) {
                        line += Number(areas[code], 7);
                        total += areas[code];
                    }
                    line += Number(total, 7) + cells;
                    records += line + "\r\n";
                    ++lines;
                }
    const std::string header = Padded("H  " + Padded("GSI", 10) + Padded("L03-51M", 10) + " 4" + "1976" +
                                          Number(kEarlyLine, 4) + Number(lines, 8),
                                      kEarlyLine);
    return header + "\r\n" + records;
}

// The 10-digit code of the cell at x (from the west) and y (map row, from
// the north) of the sample's first-level mesh.
std::string CellCode(int x, int y)
{
    const int south = kSize - 1 - y;
    std::string code = kFirstLevel;
    for (const int digit : {south / 100, x / 100, south % 100 / 10, x % 100 / 10, south % 10, x % 10})
        code += static_cast<char>('0' + digit);
    return code;
}

// A subdivided-mesh table of the cells of second-level rows [south, south +
// rows) and columns [west, west + columns), in mesh-code order; cells that
// codeOf gives no code have no record, as outside the survey.
template <typename CodeOf>
TextTable CellTable(std::vector<TextTable::Field> fields, int south, int rows, int west, int columns, CodeOf codeOf)
{
    TextTable table{std::move(fields), {}};
    for (int d5 = south; d5 < south + rows; ++d5)
        for (int d6 = west; d6 < west + columns; ++d6)
            for (int d7 = 0; d7 < 10; ++d7)
                for (int d8 = 0; d8 < 10; ++d8)
                    for (int r = 0; r < 10; ++r)
                        for (int c = 0; c < 10; ++c) {
                            const int x = 100 * d6 + 10 * d8 + c;
                            const int y = kSize - 1 - (100 * d5 + 10 * d7 + r);
                            std::vector<std::string> record = codeOf(x, y);
                            if (record.empty())
                                continue;
                            record.insert(record.begin(), CellCode(x, y));
                            table.records.push_back(std::move(record));
                        }
    return table;
}

std::vector<ZipMember> ShapefileMembers(const std::string& path, const TextTable& table)
{
    const kasumida::tools::ShapefileBytes files = kasumida::tools::WriteCellShapefile(table, 0);
    return {{path + ".shp", files.shp}, {path + ".shx", files.shx}, {path + ".dbf", files.dbf}};
}

// The 1976 survey as the portal serves it: the cells of the early text
// sample, the same land, in a shapefile at the top of the zip.
std::string Zip1976(const Grid<std::uint8_t>& map)
{
    const TextTable table = CellTable({{"L03b_001", 10}, {"L03b_002", 1}}, kEarlySouth, 2, kEarlyWest, 3,
                                      [&](int x, int y) -> std::vector<std::string> {
                                          return {std::string(1, "0123456789ABCDEF"[map(x, y)])};
                                      });
    return kasumida::tools::WriteZip(ShapefileMembers("L03-b-76_5133_LandUseSubdivisionMesh", table));
}

// The 2021 survey on the JGD2011 grid, of the six second-level meshes of the
// 1976 zip: four-digit codes (the letter's place x 100, 0901 道路, 0902
// 鉄道), the date of the photographs, a .prj, in a folder of the zip.
std::string Zip2021(const Grid<std::uint8_t>& map)
{
    const TextTable table =
        CellTable({{"L03b_001", 10}, {"L03b_002", 4}, {"L03b_003", 8}}, kEarlySouth, 2, kEarlyWest, 3,
                  [&](int x, int y) -> std::vector<std::string> {
                      const int code = map(x, y);
                      if (code == Unsurveyed)
                          return {};
                      const std::string value = code == Transport ? "0901" : code == Railway ? "0902" : Number(code * 100, 4);
                      return {value, "20201015"};
                  });
    const std::string folder = "L03-b-21_5133-jgd2011_GML/";
    std::vector<ZipMember> members = ShapefileMembers(folder + "L03-b-21_5133", table);
    members.push_back({folder + "L03-b-21_5133.prj",
                       "GEOGCS[\"GCS_JGD_2011\",DATUM[\"D_JGD_2011\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
                       "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"});
    return kasumida::tools::WriteZip(members);
}

// The urban survey of 2016 on the JGD2000 grid, of the six second-level
// meshes of the other zips: four-digit codes (LandUseCd-09-u: 0701 to 0704
// building land by kind, 1001 to 1003 other land by kind), the fields named
// メッシュ, 土地利用種 and 撮影年月日 in Shift_JIS with no .cpg, a .prj, at the
// top of the zip.
std::string ZipUrban2016(const Grid<std::uint8_t>& map)
{
    const auto codeOf = [](int value) -> std::string {
        switch (value) {
        case Transport: return "0901";
        case Railway: return "0902";
        case HighRise:
        case Factory:
        case LowRise:
        case DenseLowRise: return "070" + std::to_string(value - HighRise + 1);
        case PublicFacility:
        case VacantLand:
        case Park: return "100" + std::to_string(value - PublicFacility + 1);
        default: return Number(value * 100, 4);
        }
    };
    const TextTable table = CellTable({{"\x83\x81\x83\x62\x83\x56\x83\x85", 10},
                                       {"\x93\x79\x92\x6e\x97\x98\x97\x70\x8e\xed", 4},
                                       {"\x8e\x42\x89\x65\x94\x4e\x8c\x8e\x93\xfa", 8}},
                                      kEarlySouth, 2, kEarlyWest, 3, [&](int x, int y) -> std::vector<std::string> {
                                          const int code = map(x, y);
                                          if (code == Unsurveyed)
                                              return {};
                                          return {codeOf(code), "20160601"};
                                      });
    std::vector<ZipMember> members = ShapefileMembers("L03-b-u-16_5133", table);
    members.push_back({"L03-b-u-16_5133.prj",
                       "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
                       "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"});
    return kasumida::tools::WriteZip(members);
}

// The area of a 100 m cell of the sample's mesh `south` cells from its
// southern edge, in square metres, on the GRS80 ellipsoid of JGD2000: the
// band between its parallels (b² (sin φ / (2 (1 − e² sin² φ)) + atanh(e sin
// φ) / (2e)) per radian of longitude, from the equator) across 1/800°.
double CellSquareMetres(int south)
{
    const double e2 = kGrs80.E2(), e = std::sqrt(e2), b2 = kGrs80.a * kGrs80.a * (1 - e2);
    const auto toEquator = [&](double latitude) {
        const double s = std::sin(latitude * kPi / 180);
        return b2 * (s / (2 * (1 - e2 * s * s)) + std::atanh(e * s) / (2 * e));
    };
    const double mesh = std::stoi(std::string(kFirstLevel).substr(0, 2)) / 1.5;
    return (toEquator(mesh + (south + 1) / 1200.0) - toEquator(mesh + south / 1200.0)) * kPi / 180 / 800;
}

// The 2016 survey's third-level mesh on the JGD2000 grid, of the six
// second-level meshes of the subdivided zips: the Shift_JIS fields of 2009
// to 2016 (メッシュ, then 田 ... ゴルフ場), each area the sum of the 100 m
// cells of its class, to the square metre, with a .prj, in a folder of the zip.
std::string Tertiary2016(const Grid<std::uint8_t>& map)
{
    // The classes in the fields' order, by cell value, and their names.
    constexpr std::pair<int, const char*> kFields[] = {
        {Paddy, "\x93\x63"},                               // 田
        {Field, "\x91\xbc\x94\x5f\x97\x70\x92\x6e"},       // 他農用地
        {Forest, "\x90\x58\x97\xd1"},                    // 森林
        {Wasteland, "\x8d\x72\x92\x6e"},                 // 荒地
        {Building, "\x8c\x9a\x95\xa8\x97\x70\x92\x6e"},    // 建物用地
        {Transport, "\x93\xb9\x98\x48"},                 // 道路
        {Railway, "\x93\x53\x93\xb9"},                   // 鉄道
        {OtherLand, "\x91\xbc\x97\x70\x92\x6e"},           // 他用地
        {InlandWater, "\x89\xcd\x90\xec\x8c\xce\x8f\xc0"}, // 河川湖沼
        {Beach, "\x8a\x43\x95\x6c"},                     // 海浜
        {Sea, "\x8a\x43\x90\x85\x88\xe6"},                 // 海水域
        {GolfCourse, "\x83\x53\x83\x8b\x83\x74\x8f\xea"},  // ゴルフ場
    };
    TextTable table{{{"\x83\x81\x83\x62\x83\x56\x83\x85", 8}}, {}};  // メッシュ
    for (const auto& field : kFields)
        table.fields.push_back({field.second, 10, 'N', 0});
    for (int d5 = kEarlySouth; d5 < kEarlySouth + 2; ++d5)
        for (int d6 = kEarlyWest; d6 < kEarlyWest + 3; ++d6)
            for (int d7 = 0; d7 < 10; ++d7)
                for (int d8 = 0; d8 < 10; ++d8) {
                    std::array<double, Railway + 1> areas{};
                    for (int r = 0; r < 10; ++r) {
                        const int south = 100 * d5 + 10 * d7 + r;
                        const double cell = CellSquareMetres(south);
                        for (int c = 0; c < 10; ++c)
                            areas[map(100 * d6 + 10 * d8 + c, kSize - 1 - south)] += cell;
                    }
                    std::vector<std::string> record{std::string(kFirstLevel)};
                    for (const int digit : {d5, d6, d7, d8})
                        record[0] += static_cast<char>('0' + digit);
                    for (const auto& field : kFields)
                        record.push_back(std::to_string(std::llround(areas[static_cast<std::size_t>(field.first)])));
                    table.records.push_back(std::move(record));
                }
    const std::string folder = "L03-a-16_5133-jgd_GML/";
    std::vector<ZipMember> members = ShapefileMembers(folder + "L03-a-16_5133", table);
    members.push_back({folder + "L03-a-16_5133.prj",
                       "GEOGCS[\"GCS_JGD_2000\",DATUM[\"D_JGD_2000\",SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],"
                       "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"});
    return kasumida::tools::WriteZip(members);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string output = argc == 2 ? argv[1] : "";
    const bool unified = output.ends_with(".dat");
    const bool zip1976 = output.ends_with("L03-b-76_5133_GML.zip");
    const bool zip2021 = output.ends_with("L03-b-21_5133-jgd2011_GML.zip");
    const bool urban2016 = output.ends_with("L03-b-u-16_5133-jgd_GML.zip");
    const bool tertiary = output.ends_with("L03-a-16_5133-jgd_GML.zip");
    if (!unified && !zip1976 && !zip2021 && !urban2016 && !tertiary && !output.ends_with(".lus")) {
        std::cerr << "usage: make_sample OUTPUT.lus|OUTPUT.dat|L03-b-76_5133_GML.zip|L03-b-21_5133-jgd2011_GML.zip|"
                     "L03-b-u-16_5133-jgd_GML.zip|L03-a-16_5133-jgd_GML.zip\n";
        return 2;
    }
    const bool early = unified && output.find("L03-51M") != std::string::npos;
    const Terrain terrain = ShapeTerrain();
    Grid<std::uint8_t> railway(0);
    const Grid<std::uint8_t> map = LayOutLandUse(terrain, &railway);
    // The surveys from 2009 on tell the railway apart from the roads.
    const auto ofYear = [&](int year) {
        Grid<std::uint8_t> land = RefineFor2006(Developed(map, terrain, year), terrain);
        for (int i = 0; i < kSize * kSize; ++i)
            if (railway[i] != 0 && land[i] == Transport)
                land[i] = Railway;
        return land;
    };
    const std::string records = zip1976     ? Zip1976(RefineFor1976(map, terrain))
                                : zip2021   ? Zip2021(OnJgdGrid(ofYear(2021)))
                                : urban2016 ? ZipUrban2016(OnJgdGrid(SplitForUrbanSurvey(ofYear(2016), terrain)))
                                : tertiary  ? Tertiary2016(OnJgdGrid(ofYear(2016)))
                                : early     ? EarlyText(RefineFor1976(map, terrain))
                                : unified   ? UnifiedText(OnJgdGrid(RefineFor2006(Developed(map, terrain, 2006), terrain)))
                                            : Records(map);
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(records.data(), static_cast<std::streamsize>(records.size()));
    file.close();
    if (!file) {
        std::cerr << "make_sample: cannot write " << output << '\n';
        return 1;
    }
    return 0;
}
