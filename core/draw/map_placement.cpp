/*
 * Writes the two side-car files that place a mesh-mosaic picture on the earth: a world file
 * computed from the mosaic's geo-transform, and a GDAL .aux.xml holding the datum's CRS as escaped
 * WKT1. PROJ builds each CRS in a fresh context with networking off. JGD2000 and JGD2011 come
 * straight from the EPSG database; Tokyo is bound to WGS 84 by a seven-parameter transformation.
 * Both files are written through WriteFileReplacing.
 */
#include "core/draw/map_placement.h"

#include <proj.h>
#include <proj_experimental.h>

#include <cstdio>
#include <memory>
#include <span>

#include "core/error.h"
#include "core/save/file_output.h"

namespace kasumida {
namespace {

// Deleters so that PROJ contexts and objects are released on every path, including the throws of
// NoCrs.
struct ContextFree {
    void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct ObjectFree {
    void operator()(PJ* object) const { proj_destroy(object); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextFree>;
using Object = std::unique_ptr<PJ, ObjectFree>;

// Puts the context's last PROJ error text in brackets inside the thrown message.
[[noreturn]] void NoCrs(PJ_CONTEXT* context)
{
    throw Error(std::string("地図の座標参照系を PROJ で用意できませんでした（") +
                proj_context_errno_string(context, proj_context_errno(context)) + "）。");
}

// Looks up an EPSG CRS in PROJ's database; a null result throws, so callers only ever get a real
// object.
Object FromDatabase(PJ_CONTEXT* context, const char* code)
{
    Object crs(proj_create_from_database(context, "EPSG", code, PJ_CATEGORY_CRS, false, nullptr));
    if (!crs)
        NoCrs(context);
    return crs;
}

// EPSG:4301 bound to WGS 84 by the shift, as GDAL binds a CRS it is given
// TOWGS84 for: a seven-parameter transformation with no rotation or scale.
Object TokyoBound(PJ_CONTEXT* context)
{
    const Object tokyo = FromDatabase(context, "4301");
    const Object wgs84 = FromDatabase(context, "4326");
    // Only the three translations come from kTokyoToWgs84; rotations and scale are zero. Each
    // parameter carries its unit's conversion factor to the SI base, so PROJ reads the values in
    // the named units.
    const PJ_PARAM_DESCRIPTION shift[] = {
        {"X-axis translation", "EPSG", "8605", kTokyoToWgs84[0], "metre", 1.0, PJ_UT_LINEAR},
        {"Y-axis translation", "EPSG", "8606", kTokyoToWgs84[1], "metre", 1.0, PJ_UT_LINEAR},
        {"Z-axis translation", "EPSG", "8607", kTokyoToWgs84[2], "metre", 1.0, PJ_UT_LINEAR},
        {"X-axis rotation", "EPSG", "8608", 0, "arc-second", 4.84813681109536e-06, PJ_UT_ANGULAR},
        {"Y-axis rotation", "EPSG", "8609", 0, "arc-second", 4.84813681109536e-06, PJ_UT_ANGULAR},
        {"Z-axis rotation", "EPSG", "8610", 0, "arc-second", 4.84813681109536e-06, PJ_UT_ANGULAR},
        {"Scale difference", "EPSG", "8611", 0, "parts per million", 1e-06, PJ_UT_SCALE},
    };
    // Method EPSG 9606 with seven parameters; the final -1 leaves the accuracy unknown.
    const Object transformation(proj_create_transformation(
        context, "Transformation to WGS84", nullptr, nullptr, tokyo.get(), wgs84.get(), nullptr,
        "Position Vector transformation (geog2D domain)", "EPSG", "9606", 7, shift, -1));
    if (!transformation)
        NoCrs(context);
    // The bound CRS keeps Tokyo as its base and carries the transformation, so the WKT1 export
    // includes a TOWGS84 clause.
    Object bound(proj_crs_create_bound_crs(context, tokyo.get(), wgs84.get(), transformation.get()));
    if (!bound)
        NoCrs(context);
    return bound;
}

void Write(const std::filesystem::path& path, const std::string& text)
{
    // Views the text's characters as bytes without copying them.
    WriteFileReplacing(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

MapPlacementFiles PlacementFilesOf(const std::filesystem::path& map)
{
    std::filesystem::path world = map;
    const std::string extension = map.extension().string();
    // Case-insensitive match of .bmp, since OR-ing 0x20 lowercases ASCII letters: "Map.BMP" gets
    // "Map.bpw", while "map.png" or a bare "map" gets .wld.
    const bool bmp = extension.size() == 4 && (extension[1] | 0x20) == 'b' && (extension[2] | 0x20) == 'm' &&
                     (extension[3] | 0x20) == 'p';
    world.replace_extension(bmp ? ".bpw" : ".wld");
    std::filesystem::path crs = map;
    // Appended to the full name rather than replacing the extension: "MAP.bmp" gives
    // "MAP.bmp.aux.xml".
    crs += ".aux.xml";
    return {world, crs};
}

std::string WorldFileText(const MeshMosaic& mosaic)
{
    const auto t = mosaic.GeoTransform();
    // A world file names the centre of the first pixel, GDAL's transform its corner.
    char text[256];
    // World-file order is A, D, B, E, C, F, so the GDAL terms t[1], t[4], t[2], t[5] are
    // reordered. The origin then moves half a pixel along both axes: t[0] = 138, t[1] = 0.01 and
    // t[2] = 0 give 138.005. %.17g round-trips every double.
    std::snprintf(text, sizeof text, "%.17g\n%.17g\n%.17g\n%.17g\n%.17g\n%.17g\n", t[1], t[4], t[2], t[5],
                  t[0] + t[1] / 2 + t[2] / 2, t[3] + t[4] / 2 + t[5] / 2);
    return text;
}

std::string CrsWkt(Datum datum)
{
    // The database is read once per call; a map's side-cars are written
    // once per map, which PROJ's set-up does not slow down noticeably.
    const Context context(proj_context_create());
    if (!context)
        throw Error("地図の座標参照系を PROJ で用意できませんでした。");
    // With networking off, only the local database is used to build the CRS.
    proj_context_set_enable_network(context.get(), 0);
    Object crs;
    switch (datum) {
    case Datum::Tokyo: crs = TokyoBound(context.get()); break;
    case Datum::Jgd2000: crs = FromDatabase(context.get(), "4612"); break;
    case Datum::Jgd2011: crs = FromDatabase(context.get(), "6668"); break;
    }
    const char* const options[] = {"MULTILINE=NO", nullptr};
    // Single-line WKT1 in GDAL's dialect. The string belongs to crs, so it is copied into the
    // returned std::string before crs and the context are destroyed.
    const char* wkt = proj_as_wkt(context.get(), crs.get(), PJ_WKT1_GDAL, options);
    if (wkt == nullptr)
        NoCrs(context.get());
    return wkt;
}

std::string CrsSidecarText(Datum datum)
{
    std::string wkt;
    // Escapes the characters that would break the XML, since the WKT is placed inside the SRS
    // element.
    for (const char c : CrsWkt(datum)) {
        switch (c) {
        case '&': wkt += "&amp;"; break;
        case '<': wkt += "&lt;"; break;
        case '>': wkt += "&gt;"; break;
        case '"': wkt += "&quot;"; break;
        default: wkt += c;
        }
    }
    // The data's first axis is longitude, whatever order the CRS names its axes in.
    return "<PAMDataset>\n  <SRS dataAxisToSRSAxisMapping=\"2,1\">" + wkt + "</SRS>\n</PAMDataset>\n";
}

void WriteMapPlacement(const std::filesystem::path& map, const MeshMosaic& mosaic, Datum datum)
{
    const MapPlacementFiles files = PlacementFilesOf(map);
    // The CRS text is built before either file is written, so a PROJ failure throws with both
    // files left untouched.
    const std::string crs = CrsSidecarText(datum);
    Write(files.worldFile, WorldFileText(mosaic));
    Write(files.crs, crs);
}

}  // namespace kasumida
