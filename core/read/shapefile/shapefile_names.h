#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/datum.h"

namespace kasumida {

// What the names of a download tell, in the editions published as
// shapefiles: "L03-b-21_5339-jgd2011_GML.zip" holding "L03-b-21_5339.shp".
struct NameFacts {
    int year = 0;            // 1976 ... 2021; 0 when no name tells
    int firstLevelMesh = 0;  // 5339
    std::optional<Datum> datum;
};

// Reads "<prefix>YY_MMMM" (prefix in lower case: "l03-b-") anywhere in the
// shapefile's name or its container's, in any case, and the datum suffix.
NameFacts ReadNameFacts(std::string_view name, std::string_view containerName, std::string_view prefix);

// Whether the name holds "<prefix>YY" (in any case): a download's name.
bool NamesEdition(std::string_view name, std::string_view prefix);

// The datum a .prj file's coordinate system names, if it names one of ours.
std::optional<Datum> DatumOfPrj(std::string_view prj);

// The datum: a .prj that names one wins over the name, which wins over the
// survey's usual datum; a contradiction between .prj and name warns.
Datum ChooseDatum(const NameFacts& facts, const std::optional<std::string>& prj, Datum usual,
                  std::vector<std::string>& warnings);

}  // namespace kasumida
