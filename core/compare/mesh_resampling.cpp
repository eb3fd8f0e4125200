#include "core/compare/mesh_resampling.h"

#include <proj.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/read/land_use_index.h"

namespace kasumida {
namespace {

struct ContextDeleter {
    void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct TransformDeleter {
    void operator()(PJ* transform) const { proj_destroy(transform); }
};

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

}  // namespace

bool SameGrid(Datum a, Datum b) { return (a == Datum::Tokyo) == (b == Datum::Tokyo); }

std::vector<std::int32_t> ResampleMeshGrid(int mesh, Datum from, Datum onto)
{
    constexpr int n = kMeshCells;
    std::vector<std::int32_t> result(static_cast<std::size_t>(n) * n);
    if (SameGrid(from, onto)) {
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] = static_cast<std::int32_t>(i);
        return result;
    }
    const std::unique_ptr<PJ_CONTEXT, ContextDeleter> context(proj_context_create());
    if (!context)
        throw Error("座標変換ライブラリ（PROJ）を準備できませんでした。");
    // Nothing here needs PROJ's database or grids: leave the network alone.
    proj_context_set_enable_network(context.get(), 0);
    const std::unique_ptr<PJ, TransformDeleter> shift(proj_create(context.get(), TokyoToJgdPipeline().c_str()));
    if (!shift)
        throw Error("日本測地系から世界測地系への変換を準備できませんでした（" +
                    std::string(proj_context_errno_string(context.get(), proj_context_errno(context.get()))) + "）。");

    const double south = (mesh / 100) / 1.5;
    const double north = south + 2.0 / 3.0;
    const double west = 100.0 + mesh % 100;
    // PROJ shifts the corners of every third-level mesh; the cells between
    // take the shift bilinearly. A geocentric translation bends the shift by
    // micrometres across a kilometre, far below any cell boundary a centre
    // could lie that near, and it spares PROJ 640,000 points per mesh.
    constexpr int step = 10;
    constexpr int nodes = n / step + 1;
    std::vector<double> nodeLon(nodes * nodes), nodeLat(nodes * nodes);
    for (int a = 0; a < nodes; ++a)
        for (int b = 0; b < nodes; ++b) {
            nodeLat[static_cast<std::size_t>(a * nodes + b)] = north - a * step / 1200.0;
            nodeLon[static_cast<std::size_t>(a * nodes + b)] = west + b * step / 800.0;
        }
    std::vector<double> shiftedLon = nodeLon, shiftedLat = nodeLat;
    // A cell of the newer grid is looked up on the older one, as a warp does:
    // from JGD back to Tokyo when Tokyo is the older datum.
    const PJ_DIRECTION direction = from == Datum::Tokyo ? PJ_INV : PJ_FWD;
    const std::size_t done =
        proj_trans_generic(shift.get(), direction, shiftedLon.data(), sizeof(double), shiftedLon.size(),
                           shiftedLat.data(), sizeof(double), shiftedLat.size(), nullptr, 0, 0, nullptr, 0, 0);
    if (done != shiftedLon.size())
        throw Error("日本測地系と世界測地系の間で座標を変換できませんでした。");
    std::vector<double> dLon(nodeLon.size()), dLat(nodeLat.size());
    for (std::size_t k = 0; k < dLon.size(); ++k) {
        dLon[k] = shiftedLon[k] - nodeLon[k];
        dLat[k] = shiftedLat[k] - nodeLat[k];
        if (!std::isfinite(dLon[k]) || !std::isfinite(dLat[k]))
            throw Error("日本測地系と世界測地系の間で座標を変換できませんでした。");
    }
    std::vector<double> lon(result.size()), lat(result.size());
    for (int row = 0; row < n; ++row) {
        const int a = row / step;
        const double fa = (row % step + 0.5) / step;
        for (int column = 0; column < n; ++column) {
            const int b = column / step;
            const double fb = (column % step + 0.5) / step;
            const auto node = [&](const std::vector<double>& d, int da, int db) {
                return d[static_cast<std::size_t>((a + da) * nodes + b + db)];
            };
            const auto at = [&](const std::vector<double>& d) {
                return (1 - fa) * ((1 - fb) * node(d, 0, 0) + fb * node(d, 0, 1)) +
                       fa * ((1 - fb) * node(d, 1, 0) + fb * node(d, 1, 1));
            };
            const auto i = static_cast<std::size_t>(row) * n + static_cast<std::size_t>(column);
            lat[i] = north - (row + 0.5) / 1200.0 + at(dLat);
            lon[i] = west + (column + 0.5) / 800.0 + at(dLon);
        }
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
        const double row = std::floor((north - lat[i]) * 1200.0);
        const double column = std::floor((lon[i] - west) * 800.0);
        result[i] = row >= 0 && row < n && column >= 0 && column < n
                        ? static_cast<std::int32_t>(row) * n + static_cast<std::int32_t>(column)
                        : kOutsideMesh;
    }
    return result;
}

}  // namespace kasumida
