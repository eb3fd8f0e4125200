#!/usr/bin/env bash
# Makes the README's pictures under docs/: the window, taken on a virtual
# screen, the sample data file converted to a map, the legend, the
# unified-format sample as GDAL draws it through our plugin, and the sample
# compared with the 2006 survey of the same land, as PNG.
# Uses the build of scripts/setup.sh (or the folder given) and ImageMagick;
# not part of CI.
#
#   scripts/make_pictures.sh [BUILD_DIR]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-${KASUMIDA_BUILD_DIR:-"$here/build"}}
docs=$here/docs

for tool in xvfb-run xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/setup.sh installs it" >&2; exit 1; }
done
[ -f "$build_dir/CMakeCache.txt" ] || { echo "no build in $build_dir: run scripts/setup.sh test first" >&2; exit 1; }
cmake --build "$build_dir" --target kasumida render_sample gdal_KASUMIDA

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$docs"

"$build_dir/tools/render_sample" "$here/samples/sample.lus" "$scratch/map.bmp" "$scratch/legend.bmp"
convert "$scratch/map.bmp" -strip "$docs/sample-map.png"
convert "$scratch/legend.bmp" -strip "$docs/legend.png"

# Two first-level meshes apart, with nodata between them, as any GDAL
# program sees the file.
GDAL_DRIVER_PATH="$build_dir/gdalplugins" gdal_translate -q -expand rgb -of PNG -outsize 25% 25% \
  "$here/samples/L03-18M-sample-jgd.dat" "$scratch/unified.png"
convert "$scratch/unified.png" -strip "$docs/unified-sample.png"

# The change from the sample's land to the 2006 survey of it, as the command
# line writes it.
"$build_dir/ui/kasumida" --compare "$here/samples/sample.lus" "$here/samples/L03-18M-sample-jgd.dat" --mesh 5133 \
  --output "$scratch/compare" >/dev/null
convert "$scratch/compare-map.bmp" -strip "$docs/compare-map.png"
convert "$scratch/compare-legend.bmp" -strip "$docs/compare-legend.png"

# A window of the program as it opens, on a virtual screen: found by its
# class among the program's windows (Qt adds small hidden ones), then taken.
take_window() {
  local picture=$1
  shift
  xvfb-run -a -s "-screen 0 1024x768x24" bash -s "$picture" "$@" <<'SHOT'
set -euo pipefail
picture=$1
shift
"$@" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=
for _ in $(seq 100); do
  window=$(xwininfo -root -tree | awk '/\("kasumida" "/ {
             split($0, after, ")  "); split(after[2], size, "[x+]");
             if (size[1] > 100 && size[2] > 100) { print $1; exit } }')
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "no window appeared: $*" >&2; exit 1; }
sleep 1  # let it paint
import -window "$window" -strip "$picture"
SHOT
}

take_window "$docs/screenshot.png" "$build_dir/ui/kasumida"
# The mesh chooser comes before the window for a unified file given on the
# command line.
take_window "$docs/mesh-chooser.png" "$build_dir/ui/kasumida" "$here/samples/L03-18M-sample-jgd.dat"

# The help document shows the window and the legend too.
cp "$docs/screenshot.png" "$here/help/images/window.png"
cp "$docs/legend.png" "$here/help/images/legend.png"
cp "$docs/compare-map.png" "$here/help/images/compare-map.png"
cp "$docs/compare-legend.png" "$here/help/images/compare-legend.png"

for picture in screenshot mesh-chooser sample-map legend unified-sample compare-map compare-legend; do
  echo "$docs/$picture.png: $(identify -format '%wx%h' "$docs/$picture.png")"
done
