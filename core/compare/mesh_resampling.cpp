#include "core/compare/mesh_resampling.h"

#include <proj.h>

#include <array>
#include <cmath>
#include <mutex>
#include <string>

#include "core/error.h"
#include "core/read/land_use_index.h"

namespace kasumida {
namespace {

// Tokyo (Bessel 1841) to JGD2000 (GRS80) in degrees, longitude first, by the
// geocentric translation the data is declared with: the operation GDAL and
// QGIS build from the driver's TOWGS84, so that a cell lands where they draw it.
std::string TokyoToJgdPipeline()
{
    return "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart +ellps=bessel"
           " +step +proj=helmert +x=" + std::to_string(kTokyoToWgs84[0]) + " +y=" + std::to_string(kTokyoToWgs84[1]) +
           " +z=" + std::to_string(kTokyoToWgs84[2]) +
           " +step +inv +proj=cart +ellps=GRS80 +step +proj=unitconvert +xy_in=rad +xy_out=deg";
}

// The shift, set up once for the program: setting it up costs as much as
// comparing a mesh. PROJ objects are not for two threads at once.
class Shift {
public:
    static Shift& Instance()
    {
        static Shift shift;
        return shift;
    }
    std::mutex lock;

    // Moves points (degrees, longitude first) from JGD to Tokyo (inverse) or back.
    void Transform(bool toTokyo, std::span<double> lon, std::span<double> lat)
    {
        if (!transform_)
            throw Error("日本測地系から世界測地系への変換を準備できませんでした（" + problem_ + "）。");
        const std::size_t done = proj_trans_generic(transform_, toTokyo ? PJ_INV : PJ_FWD, lon.data(), sizeof(double),
                                                    lon.size(), lat.data(), sizeof(double), lat.size(), nullptr, 0,
                                                    0, nullptr, 0, 0);
        if (done != lon.size())
            throw Error("日本測地系と世界測地系の間で座標を変換できませんでした。");
        for (std::size_t i = 0; i < lon.size(); ++i)
            if (!std::isfinite(lon[i]) || !std::isfinite(lat[i]))
                throw Error("日本測地系と世界測地系の間で座標を変換できませんでした。");
    }

private:
    Shift()
    {
        context_ = proj_context_create();
        if (!context_) {
            problem_ = "PROJ";
            return;
        }
        // Nothing here needs PROJ's database or grids: leave the network alone.
        proj_context_set_enable_network(context_, 0);
        transform_ = proj_create(context_, TokyoToJgdPipeline().c_str());
        if (!transform_)
            problem_ = proj_context_errno_string(context_, proj_context_errno(context_));
    }
    ~Shift()
    {
        proj_destroy(transform_);
        proj_context_destroy(context_);
    }
    PJ_CONTEXT* context_ = nullptr;
    PJ* transform_ = nullptr;
    std::string problem_;
};

// PROJ shifts every hundredth cell corner; the cells between take the shift
// bilinearly, which is within 3e-6 of a cell of PROJ's own answer anywhere
// in Japan. Only a centre that near a cell edge could land elsewhere, so
// those few are given to PROJ one by one.
constexpr int kStep = 100;
constexpr int kNodes = kMeshCells / kStep + 1;
constexpr double kDoubt = 1e-5;  // cells

class RowRuns {
public:
    RowRuns(int mesh, bool toTokyo, std::vector<GridRun>& out) : toTokyo_(toTokyo), out_(out)
    {
        south_ = (mesh / 100) / 1.5;
        north_ = south_ + 2.0 / 3.0;
        west_ = 100.0 + mesh % 100;
        std::array<double, kNodes * kNodes> lon{}, lat{};
        for (int a = 0; a < kNodes; ++a)
            for (int b = 0; b < kNodes; ++b) {
                lat[static_cast<std::size_t>(a * kNodes + b)] = north_ - a * kStep / 1200.0;
                lon[static_cast<std::size_t>(a * kNodes + b)] = west_ + b * kStep / 800.0;
            }
        std::array<double, kNodes * kNodes> shiftedLon = lon, shiftedLat = lat;
        Shift::Instance().Transform(toTokyo_, shiftedLon, shiftedLat);
        // In cells: how far south (rows) and east (columns) the older grid's
        // cell under each node lies.
        for (std::size_t k = 0; k < lon.size(); ++k) {
            rowShift_[k] = (lat[k] - shiftedLat[k]) * 1200.0;
            columnShift_[k] = (shiftedLon[k] - lon[k]) * 800.0;
        }
    }

    void Row(int row)
    {
        const int a = std::min(row / kStep, kNodes - 2);
        const double fa = (row - a * kStep + 0.5) / kStep;
        for (int b = 0; b + 1 < kNodes; ++b) {
            // The node columns b and b + 1 at this row; along the row the
            // shift is linear between them.
            const auto at = [&](const std::array<double, kNodes * kNodes>& d, int column) {
                return (1 - fa) * d[static_cast<std::size_t>(a * kNodes + column)] +
                       fa * d[static_cast<std::size_t>((a + 1) * kNodes + column)];
            };
            span_ = {b * kStep, at(rowShift_, b), at(rowShift_, b + 1), at(columnShift_, b), at(columnShift_, b + 1)};
            Split(row, b * kStep, (b + 1) * kStep);
        }
    }

private:
    struct Span {
        int first;
        double rowLeft, rowRight, columnLeft, columnRight;
    };

    // Offsets of the older cell under the centre of column c: rows, columns.
    std::pair<double, double> At(int column) const
    {
        // The span's ends, which every span is decided by, without dividing.
        const int k = column - span_.first;
        const double f = k == 0 ? 0.5 / kStep : k == kStep - 1 ? (kStep - 0.5) / kStep : (k + 0.5) / kStep;
        return {0.5 + span_.rowLeft + (span_.rowRight - span_.rowLeft) * f,
                0.5 + span_.columnLeft + (span_.columnRight - span_.columnLeft) * f};
    }

    // The whole number at or below an offset, by truncation: offsets are
    // small and finite, and this is the step every run is decided by.
    static int Below(double v)
    {
        const int whole = static_cast<int>(v);
        return whole > v ? whole - 1 : whole;
    }

    // Within kDoubt of a whole number; both distances are exact.
    static bool Doubtful(double v)
    {
        const double above = v - Below(v);
        return above < kDoubt || 1 - above < kDoubt;
    }

    // The shift of one centre straight from PROJ.
    std::pair<double, double> Exact(int row, int column) const
    {
        double lon[] = {west_ + (column + 0.5) / 800.0};
        double lat[] = {north_ - (row + 0.5) / 1200.0};
        const double lon0 = lon[0], lat0 = lat[0];
        Shift::Instance().Transform(toTokyo_, lon, lat);
        return {0.5 + (lat0 - lat[0]) * 1200.0, 0.5 + (lon[0] - lon0) * 800.0};
    }

    // Columns [begin, end) of the row: one run when the older cell's offsets
    // are the same at both ends (both vary monotonically along the span).
    void Split(int row, int begin, int end)
    {
        const auto [rowL, columnL] = At(begin);
        const auto [rowR, columnR] = At(end - 1);
        const bool doubt = Doubtful(rowL) || Doubtful(rowR) || Doubtful(columnL) || Doubtful(columnR);
        if (end - begin == 1) {
            const auto [r, c] = doubt ? Exact(row, begin) : std::pair{rowL, columnL};
            Add(row, begin, end, Below(r), Below(c));
            return;
        }
        if (!doubt && Below(rowL) == Below(rowR) && Below(columnL) == Below(columnR)) {
            Add(row, begin, end, Below(rowL), Below(columnL));
            return;
        }
        const int middle = begin + (end - begin) / 2;
        Split(row, begin, middle);
        Split(row, middle, end);
    }

    // Adds the run, less the columns that fall off the older mesh, joined to
    // the previous run where it continues it.
    void Add(int row, int begin, int end, int rowOffset, int columnOffset)
    {
        const int olderRow = row + rowOffset;
        if (olderRow < 0 || olderRow >= kMeshCells)
            return;
        begin = std::max(begin, -columnOffset);
        end = std::min(end, kMeshCells - columnOffset);
        if (begin >= end)
            return;
        if (out_.size() > rowFirst_) {
            GridRun& last = out_.back();
            if (last.end == begin && last.row == olderRow && last.columnOffset == columnOffset) {
                last.end = end;
                return;
            }
        }
        out_.push_back({begin, end, olderRow, columnOffset});
    }

public:
    std::size_t rowFirst_ = 0;

private:
    bool toTokyo_;
    std::vector<GridRun>& out_;
    double south_ = 0, north_ = 0, west_ = 0;
    std::array<double, kNodes * kNodes> rowShift_{}, columnShift_{};
    Span span_{};
};

}  // namespace

bool SameGrid(Datum a, Datum b) { return (a == Datum::Tokyo) == (b == Datum::Tokyo); }

GridShift::GridShift(int mesh, Datum from, Datum onto)
{
    rowStart_.reserve(kMeshCells + 1);
    if (SameGrid(from, onto)) {
        for (int row = 0; row < kMeshCells; ++row) {
            rowStart_.push_back(runs_.size());
            runs_.push_back({0, kMeshCells, row, 0});
        }
        rowStart_.push_back(runs_.size());
        return;
    }
    // A cell of the newer grid is looked up on the older one, as a warp does:
    // from JGD back to Tokyo when Tokyo is the older datum.
    const std::lock_guard<std::mutex> hold(Shift::Instance().lock);
    RowRuns rows(mesh, from == Datum::Tokyo, runs_);
    for (int row = 0; row < kMeshCells; ++row) {
        rowStart_.push_back(runs_.size());
        rows.rowFirst_ = runs_.size();
        rows.Row(row);
    }
    rowStart_.push_back(runs_.size());
}

std::vector<std::int32_t> ResampleMeshGrid(int mesh, Datum from, Datum onto)
{
    const GridShift shift(mesh, from, onto);
    std::vector<std::int32_t> result(static_cast<std::size_t>(kMeshCells) * kMeshCells, kOutsideMesh);
    for (int row = 0; row < kMeshCells; ++row)
        for (const GridRun& run : shift.Runs(row))
            for (int column = run.begin; column < run.end; ++column)
                result[static_cast<std::size_t>(row * kMeshCells + column)] =
                    run.row * kMeshCells + column + run.columnOffset;
    return result;
}

}  // namespace kasumida
