#include "core/compare/mesh_resampling.h"

#include <proj.h>

#include <array>
#include <cmath>
#include <mutex>
#include <string>

#include "core/error.h"
#include "core/model/mesh_geometry.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KASUMIDA_X86 1
#endif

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

// Four spans of a row decided at once: bit j of `whole` is set when the j-th
// lies in one older cell all along, its ends away from the cell's edges, as
// RowRuns::Split decides it; rows[j] and columns[j] then tell how far south
// and east that cell lies.
struct FourSpans {
    unsigned whole;
    std::array<int, 4> rows, columns;
};

#ifdef KASUMIDA_X86
__attribute__((target("avx2"), always_inline)) inline __m256d SpanEnd(__m256d left, __m256d right, double f)
{
    return _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(0.5), left),
                         _mm256_mul_pd(_mm256_sub_pd(right, left), _mm256_set1_pd(f)));
}

// Whether each offset lies within kDoubt of a whole number, as RowRuns::Doubtful.
__attribute__((target("avx2"), always_inline)) inline __m256d Doubtful(__m256d v, __m256d below)
{
    const __m256d above = _mm256_sub_pd(v, below);
    const __m256d doubt = _mm256_set1_pd(kDoubt);
    return _mm256_or_pd(_mm256_cmp_pd(above, doubt, _CMP_LT_OQ),
                        _mm256_cmp_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), above), doubt, _CMP_LT_OQ));
}

__attribute__((target("avx2"))) FourSpans SpansAvx2(const double* rowAt, const double* columnAt)
{
    const __m256d rowLeft = _mm256_loadu_pd(rowAt), rowRight = _mm256_loadu_pd(rowAt + 1);
    const __m256d columnLeft = _mm256_loadu_pd(columnAt), columnRight = _mm256_loadu_pd(columnAt + 1);
    constexpr double firstF = 0.5 / kStep, lastF = (kStep - 0.5) / kStep;
    const __m256d rowL = SpanEnd(rowLeft, rowRight, firstF), rowR = SpanEnd(rowLeft, rowRight, lastF);
    const __m256d columnL = SpanEnd(columnLeft, columnRight, firstF);
    const __m256d columnR = SpanEnd(columnLeft, columnRight, lastF);
    const __m256d rowLB = _mm256_floor_pd(rowL), rowRB = _mm256_floor_pd(rowR);
    const __m256d columnLB = _mm256_floor_pd(columnL), columnRB = _mm256_floor_pd(columnR);
    const __m256d doubt = _mm256_or_pd(_mm256_or_pd(Doubtful(rowL, rowLB), Doubtful(rowR, rowRB)),
                                       _mm256_or_pd(Doubtful(columnL, columnLB), Doubtful(columnR, columnRB)));
    const __m256d same = _mm256_and_pd(_mm256_cmp_pd(rowLB, rowRB, _CMP_EQ_OQ),
                                       _mm256_cmp_pd(columnLB, columnRB, _CMP_EQ_OQ));
    FourSpans spans;
    spans.whole = static_cast<unsigned>(_mm256_movemask_pd(_mm256_andnot_pd(doubt, same)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(spans.rows.data()), _mm256_cvttpd_epi32(rowLB));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(spans.columns.data()), _mm256_cvttpd_epi32(columnLB));
    return spans;
}

bool SpansRunAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#endif

class RowRuns {
public:
    RowRuns(int mesh, bool toTokyo, std::vector<GridRun>& out) : toTokyo_(toTokyo), out_(out)
    {
        south_ = MeshSouth(mesh);
        north_ = south_ + kMeshHeightDegrees;
        west_ = MeshWest(mesh);
        std::array<double, kNodes * kNodes> lon{}, lat{};
        for (int a = 0; a < kNodes; ++a)
            for (int b = 0; b < kNodes; ++b) {
                lat[static_cast<std::size_t>(a * kNodes + b)] = north_ - a * kStep / kRowsPerDegree;
                lon[static_cast<std::size_t>(a * kNodes + b)] = west_ + b * kStep / kColumnsPerDegree;
            }
        std::array<double, kNodes * kNodes> shiftedLon = lon, shiftedLat = lat;
        Shift::Instance().Transform(toTokyo_, shiftedLon, shiftedLat);
        // In cells: how far south (rows) and east (columns) the older grid's
        // cell under each node lies.
        for (std::size_t k = 0; k < lon.size(); ++k) {
            rowShift_[k] = (lat[k] - shiftedLat[k]) * kRowsPerDegree;
            columnShift_[k] = (shiftedLon[k] - lon[k]) * kColumnsPerDegree;
        }
    }

    void Row(int row)
    {
        const int a = std::min(row / kStep, kNodes - 2);
        const double fa = (row - a * kStep + 0.5) / kStep;
        // The shift at the node columns, at this row; along the row it is
        // linear between them.
        std::array<double, kNodes> rowAt, columnAt;
        for (std::size_t b = 0; b < kNodes; ++b) {
            const std::size_t north = static_cast<std::size_t>(a * kNodes) + b, south = north + kNodes;
            rowAt[b] = (1 - fa) * rowShift_[north] + fa * rowShift_[south];
            columnAt[b] = (1 - fa) * columnShift_[north] + fa * columnShift_[south];
        }
        static_assert((kNodes - 1) % 4 == 0);
        for (std::size_t b = 0; b + 1 < kNodes; b += 4) {
            FourSpans spans{0, {}, {}};
#ifdef KASUMIDA_X86
            static const bool avx2 = SpansRunAvx2();
            if (avx2)
                spans = SpansAvx2(rowAt.data() + b, columnAt.data() + b);
#endif
            for (std::size_t j = 0; j < 4; ++j) {
                const int first = static_cast<int>(b + j) * kStep;
                if (spans.whole & (1u << j)) {
                    Add(row, first, first + kStep, spans.rows[j], spans.columns[j]);
                } else {
                    span_ = {first, rowAt[b + j], rowAt[b + j + 1], columnAt[b + j], columnAt[b + j + 1]};
                    Split(row, first, first + kStep);
                }
            }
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
        double lon[] = {west_ + (column + 0.5) / kColumnsPerDegree};
        double lat[] = {north_ - (row + 0.5) / kRowsPerDegree};
        const double lon0 = lon[0], lat0 = lat[0];
        Shift::Instance().Transform(toTokyo_, lon, lat);
        return {0.5 + (lat0 - lat[0]) * kRowsPerDegree, 0.5 + (lon[0] - lon0) * kColumnsPerDegree};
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
    runs_.reserve(2 * kMeshCells);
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
