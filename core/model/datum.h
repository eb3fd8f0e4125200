#pragma once

#include <optional>
#include <string_view>

namespace kasumida {

// The geodetic datums land-use mesh data comes on. The mesh codes are the
// same in each, but the grid they name lies elsewhere on the earth: about
// 400 m apart between Tokyo and JGD2000 in central Japan.
enum class Datum {
    Tokyo,    // EPSG:4301: the surveys up to 1997, .lus files, `-tky` downloads
    Jgd2000,  // EPSG:4612: `-jgd` downloads (2006 to 2016)
    Jgd2011,  // EPSG:6668: `-jgd2011` downloads (2021)
};

// The Helmert shift from Tokyo to JGD2000 (EPSG:15483), translations in
// metres: the transformation the data is declared with, since Debian does
// not ship the official grid. JGD2000 and JGD2011 differ by centimetres
// outside the regions moved by the 2011 earthquake.
inline constexpr double kTokyoToWgs84[3] = {-146.414, 507.337, 680.507};

// The datum a download's name gives: "-jgd2011" JGD2011, "-jgd" JGD2000,
// "-tky" Tokyo, in any case; nothing when it names none.
std::optional<Datum> DatumOfName(std::string_view name);

// The datum's name in messages: "日本測地系（Tokyo）", "JGD2000", "JGD2011".
std::string_view DatumName(Datum datum);

}  // namespace kasumida
