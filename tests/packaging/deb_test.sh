#!/usr/bin/env bash
# Builds the Debian packages with CPack and checks their control fields and
# contents with dpkg-deb: the window's package, free of GDAL, and the GDAL
# plugin's package when the plugin is built.
#
#   deb_test.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail
build=$1 out=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; fail "cpack failed"; }
deb=$out/kasumida_0.84_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$out"; fail "no package named $(basename "$deb")"; }

field() { dpkg-deb --field "$deb" "$1"; }
names_of() { sed -e 's/ ([^)]*)//g' -e 's/, /\n/g' <<<"$1"; }
[ "$(field Package)" = kasumida ] || fail "Package: $(field Package)"
[ "$(field Version)" = 0.84 ] || fail "Version: $(field Version)"
[ "$(field Description | head -n 2 | tail -n 1)" = " Kasumida reads a 1/10 subdivided land-use mesh data file (.lus) and paints" ] ||
  fail "Description: $(field Description)"
depends=$(field Depends)
names=$(names_of "$depends")
# The Japanese font for the legend, Qt's Wayland platform plugin, and the
# libraries dpkg-shlibdeps finds.
for dep in fonts-ipaexfont-gothic qt6-wayland libc6 libstdc++6 libfreetype6 libfontconfig1 libqt6widgets6; do
  grep -q -x -F "$dep" <<<"$names" || fail "Depends lacks $dep: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for path in ./usr/bin/kasumida ./usr/share/kasumida/help/kasumida.html ./usr/share/kasumida/samples/sample.lus \
            ./usr/share/applications/io.github.kasumida.Kasumida.desktop \
            ./usr/share/icons/hicolor/scalable/apps/io.github.kasumida.Kasumida.svg \
            ./usr/share/metainfo/io.github.kasumida.Kasumida.metainfo.xml \
            ./usr/share/mime/packages/io.github.kasumida.Kasumida.xml; do
  grep -q -x -F "$path" <<<"$contents" || fail "$path is not in the package"
done
! grep -q "^\./usr/local/" <<<"$contents" || fail "the package installs into /usr/local"
# Owned by root, whoever built it.
! dpkg-deb --contents "$deb" | awk '{print $2}' | grep -v -x "root/root" | grep -q . || fail "files not owned by root"

! grep -q "gdal" <<<"$contents$names" || fail "the window's package holds or needs GDAL: $depends"

dpkg-deb --extract "$deb" "$out/root"
file -b "$out/root/usr/bin/kasumida" | grep -q ", stripped" || fail "the program is not stripped"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "Depends: $depends"

# The GDAL plugin, in GDAL's plugin folder of Debian, needing the GDAL library.
[ -f "$build/gdalplugins/gdal_KASUMIDA.so" ] || exit 0
deb=$out/libgdal-kasumida_0.84_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$out"; fail "no package named $(basename "$deb")"; }
[ "$(field Package)" = libgdal-kasumida ] || fail "Package: $(field Package)"
[ "$(field Description | head -n 1)" = "GDAL driver for Japanese land-use mesh data" ] || fail "Description: $(field Description)"
[ "$(field Version)" = 0.84 ] || fail "Version: $(field Version)"
depends=$(field Depends)
names=$(names_of "$depends")
grep -q -x "libgdal[0-9][0-9]*" <<<"$names" || fail "Depends lacks the GDAL library: $depends"
! grep -q -x -E "fonts-ipaexfont-gothic|libqt6.*|kasumida" <<<"$names" || fail "the plugin needs the window's packages: $depends"
plugin=./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/gdalplugins/gdal_KASUMIDA.so
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
[ "$(grep -v '/$' <<<"$contents")" = "$plugin" ] || fail "the plugin's package holds other files than $plugin:"$'\n'"$contents"
! dpkg-deb --contents "$deb" | awk '{print $2}' | grep -v -x "root/root" | grep -q . || fail "files not owned by root"
dpkg-deb --extract "$deb" "$out/plugin"
file -b "$out/plugin/$plugin" | grep -q ", stripped" || fail "the plugin is not stripped"
# GDAL finds the driver by this one exported function.
nm -D --defined-only "$out/plugin/$plugin" | grep -q " T GDALRegister_KASUMIDA$" || fail "GDALRegister_KASUMIDA is not exported"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
echo "Depends: $depends"
