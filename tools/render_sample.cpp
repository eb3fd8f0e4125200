// Converts a land-use data file and draws the legend without the window, for
// the pictures in the README.
//
//   render_sample INPUT.lus MAP.bmp LEGEND.bmp

#include <exception>
#include <iostream>

#include "core/model/land_use_colors.h"
#include "core/draw/land_use_map.h"
#include "core/draw/legend.h"
#include "core/draw/raster_surface.h"

int main(int argc, char** argv)
{
    using namespace kasumida;
    if (argc != 4) {
        std::cerr << "usage: render_sample INPUT.lus MAP.bmp LEGEND.bmp\n";
        return 2;
    }
    try {
        LandUseColorTable colors;
        InitLandUseColors(colors);
        RasterSurface map(kMapSize, kMapSize, kBlack);
        RenderLandUseMap(argv[1], map, colors, [](std::string_view) { return JobControl::Continue; });
        map.SaveBitmap(argv[2]);
        RasterSurface legend(kLegendWidth, kLegendHeight, kWhite);
        DrawLegend(legend, colors, [] { return JobControl::Continue; });
        legend.SaveBitmap(argv[3]);
    } catch (const std::exception& error) {
        std::cerr << "render_sample: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
