#!/usr/bin/env bash
# The program's command line and start-up, as a shell or a desktop starts it:
# --help and --version without any display, refusals with status 2, and one
# line with status 1 when the display named cannot be opened.
#
#   program_test.sh PROGRAM
set -uo pipefail
program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the program with the environment given before it, and without any
# display of the caller's, in the C locale unless the environment given names
# another; sets rc, out and err.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE -u LC_ALL -u LC_MESSAGES LANG=C "$@" \
    >"$scratch/out" 2>"$scratch/err" </dev/null
  rc=$?
  out=$(cat "$scratch/out") err=$(cat "$scratch/err")
}
expect() {  # what, status, standard output, standard error
  [ "$rc" -eq "$2" ] || fail "$1: exit status $rc, not $2; stderr: $err"
  [ "$out" = "$3" ] || fail "$1: standard output"$'\n'"$out"$'\n'"instead of"$'\n'"$3"
  [ "$err" = "$4" ] || fail "$1: standard error"$'\n'"$err"$'\n'"instead of"$'\n'"$4"
}

run "$program" --help
usage=$out
expect "--help" 0 "$usage" ""
[ "$(head -n 1 <<<"$usage")" = "Usage: kasumida [OPTION]... [FILE]" ] || fail "--help: first line: $usage"
grep -q -e "--help .*exit" <<<"$usage" && grep -q -e "--version .*exit" <<<"$usage" || fail "--help lists no options"

run "$program" --version
expect "--version" 0 "$out" ""
[ "$(head -n 1 <<<"$out")" = "kasumida 0.84" ] || fail "--version: first line: $out"

run "$program" a.lus --help
expect "a file and --help" 0 "$usage" ""

# Nothing written is an error, as with any program whose output is lost.
env -u DISPLAY "$program" --version >/dev/full 2>"$scratch/err"
rc=$?
[ "$rc" -eq 1 ] || fail "--version to a full disk: exit status $rc"
grep -q "write error" "$scratch/err" || fail "--version to a full disk: $(cat "$scratch/err")"

# A refusal is one line and a pointer to --help, in the locale's language.
try_help="Try 'kasumida --help' for more information."
run "$program" --bogus
expect "an unknown option" 2 "" "kasumida: unrecognized option '--bogus'"$'\n'"$try_help"
run "$program" -platform offscreen
expect "a Qt option" 2 "" "kasumida: unrecognized option '-platform'"$'\n'"$try_help"
run "$program" a.lus b.lus
expect "two files" 2 "" "kasumida: extra operand 'b.lus': only one source file can be given"$'\n'"$try_help"
run LANG=ja_JP.UTF-8 "$program" --bogus
expect "an unknown option under LANG=ja_JP.UTF-8" 2 "" \
  "kasumida: オプション '--bogus' は使えません"$'\n'"詳しくは 'kasumida --help' を実行してください。"
run LANG=ja_JP.UTF-8 LC_ALL=C.UTF-8 "$program" --bogus
expect "an unknown option under LC_ALL=C.UTF-8" 2 "" "kasumida: unrecognized option '--bogus'"$'\n'"$try_help"
run LANG=ja_JP.UTF-8 "$program" --help
[ "$(head -n 1 <<<"$out")" = "使い方: kasumida [オプション]... [ファイル]" ] || fail "--help under ja: $out"
for named in .lus .zip .shp L03-b- --compare --force; do
  grep -q -e "$named" <<<"$usage" || fail "--help does not name $named"
done

# Comparing needs no display: three files, named on the standard output; a
# source lacking the mesh is one message and nothing written.
samples=$(dirname "$0")/../../samples
run "$program" --compare "$samples/L03-51M-sample-tky.dat" "$samples/L03-18M-sample-jgd.dat" --mesh 5133 \
  --output "$scratch/5133"
expect "--compare" 0 "$scratch/5133-map.bmp"$'\n'"$scratch/5133-legend.bmp"$'\n'"$scratch/5133-table.csv" ""
[ "$(head -c 3 "$scratch/5133-table.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "--compare: the table has no BOM"
[ "$(head -c 2 "$scratch/5133-map.bmp")" = BM ] || fail "--compare: the map is no BMP"
run "$program" --compare "$samples/L03-51M-sample-tky.dat" "$samples/L03-18M-sample-jgd.dat" --mesh 5235 \
  --output "$scratch/5235"
expect "--compare without the mesh" 1 "" "kasumida: 「L03-51M-sample-tky.dat」には 1 次メッシュ 5235 のデータがないため、比較できません。"
[ ! -e "$scratch/5235-map.bmp" ] && [ ! -e "$scratch/5235-table.csv" ] || fail "--compare failed but wrote files"

# The two subdivided-mesh samples cover the same cells: their comparison
# names the mesh and both surveys in a table whose rows are all as wide.
old76="$samples/L03-b-76_5133_GML.zip" new21="$samples/L03-b-21_5133-jgd2011_GML.zip"
run "$program" --compare "$old76" "$new21" --mesh 5133 --output "$scratch/res.csv"
expect "--compare, PREFIX.csv" 0 "$scratch/res-map.bmp"$'\n'"$scratch/res-legend.bmp"$'\n'"$scratch/res-table.csv" ""
[ "$(tr -d '\r' <"$scratch/res-table.csv" | awk -F, '{ print NF }' | sort -u)" = 12 ] ||
  fail "--compare: rows of different widths: $(cat "$scratch/res-table.csv")"
for named in "1 次メッシュ 5133" "変化前,1976,L03-b-76,L03-b-76_5133_GML.zip" "変化後,2021,L03-b-21,L03-b-21_5133-jgd2011_GML.zip"; do
  grep -q -F "$named" "$scratch/res-table.csv" || fail "--compare: the table does not name $named"
done
# Outputs that exist are named and nothing is written, unless --force.
printf x >"$scratch/res-table.csv"
run "$program" --compare "$old76" "$new21" --mesh 5133 --output "$scratch/res"
expect "--compare over existing files" 1 "" "kasumida: '$scratch/res-map.bmp' already exists
kasumida: '$scratch/res-map.bpw' already exists
kasumida: '$scratch/res-map.bmp.aux.xml' already exists
kasumida: '$scratch/res-legend.bmp' already exists
kasumida: '$scratch/res-table.csv' already exists
kasumida: nothing written; --force replaces files that exist"
[ "$(cat "$scratch/res-table.csv")" = x ] || fail "--compare wrote over an existing file"
run "$program" --compare "$old76" "$new21" --mesh 5133 --output "$scratch/res" --force
expect "--compare --force" 0 "$scratch/res-map.bmp"$'\n'"$scratch/res-legend.bmp"$'\n'"$scratch/res-table.csv" ""
# A folder gets the window's names.
mkdir "$scratch/results"
run "$program" --compare "$old76" "$new21" --mesh 5133 --output "$scratch/results"
named="$scratch/results/比較-5133-1976-2021"
expect "--compare into a folder" 0 "$named-map.bmp"$'\n'"$named-legend.bmp"$'\n'"$named-table.csv" ""

# The samples as a region's folder: the areas of every survey, and every
# mesh drawn, without a word on a standard error that is no terminal.
run "$program" --areas "$samples" --output "$scratch/areas.csv"
expect "--areas" 0 "$scratch/areas.csv"$'\n'"$scratch/areas.svg" ""
[ "$(tr -d '\r' <"$scratch/areas.csv" | grep -c ',計,')" = 7 ] || fail "--areas: not a total per survey: $(cat "$scratch/areas.csv")"
# The third-level sample's areas, summed as stored, are those of the land's
# 100 m cells of the same year, which the urban sample holds.
tertiary=$(tr -d '\r' <"$scratch/areas.csv" | grep '^L03-a-16,2016,計,' | cut -d, -f4-)
urban=$(tr -d '\r' <"$scratch/areas.csv" | grep '^L03-b-u-16,2016,計,' | cut -d, -f4-)
[ -n "$tertiary" ] && [ "$tertiary" = "$urban" ] || fail "--areas: the third-level areas are not the land's: $tertiary against $urban"
run "$program" --convert "$samples" --output-dir "$scratch/maps"
[ "$rc" -eq 0 ] && [ -z "$err" ] || fail "--convert: exit status $rc; stderr: $err"
[ "$(wc -l <<<"$out")" = 15 ] && [ -f "$scratch/maps/sample.bmp" ] && [ -f "$scratch/maps/L03-b-21_5133.bpw" ] &&
  [ -f "$scratch/maps/L03-a-16_5133.bpw" ] && [ -f "$scratch/maps/L03-b-u-16_5133.bpw" ] ||
  fail "--convert wrote: $out"

# After "--" a name like an option is a file: the window would open, but
# there is no display to open it on.
no_display="kasumida: cannot open the window: there is no display (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop session, or on a virtual screen with: xvfb-run -a kasumida"
run "$program" -- --help
expect "-- --help" 1 "" "$no_display"

# A display that names no server: X display :97, and a Wayland socket in a
# private runtime folder where no compositor listens.
[ ! -e /tmp/.X11-unix/X97 ] || fail "an X server runs on :97; this test needs that display free"
runtime=$scratch/runtime
mkdir -m 700 "$runtime"
x_line="kasumida: cannot open the window: could not open the X display \":97\" (DISPLAY); to run without a desktop, use a virtual screen: xvfb-run -a kasumida"
wayland_line="kasumida: cannot open the window: could not open the Wayland display \"kasumida-gone\" (WAYLAND_DISPLAY); to run without a desktop, use a virtual X screen: QT_QPA_PLATFORM=xcb xvfb-run -a kasumida"
wayland_then_x="kasumida: cannot open the window: could not open the Wayland display \"kasumida-gone\" (WAYLAND_DISPLAY) nor an X display (DISPLAY is unset); to run without a desktop, use a virtual X screen: QT_QPA_PLATFORM=xcb xvfb-run -a kasumida"
run DISPLAY=:97 "$program"
expect "DISPLAY=:97" 1 "" "$x_line"
run DISPLAY=:97 QT_QPA_PLATFORM=xcb "$program" "$scratch/kyushu.lus"
expect "DISPLAY=:97 with a file" 1 "" "$x_line"
run XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=kasumida-gone QT_QPA_PLATFORM=wayland "$program"
expect "WAYLAND_DISPLAY with no compositor, QT_QPA_PLATFORM=wayland" 1 "" "$wayland_line"
run XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=kasumida-gone "$program"
expect "WAYLAND_DISPLAY with no compositor, QT_QPA_PLATFORM unset" 1 "" "$wayland_then_x"
# Without a runtime folder the Wayland library complains on its own; that is
# held back too.
run WAYLAND_DISPLAY=kasumida-gone QT_QPA_PLATFORM=wayland "$program"
expect "WAYLAND_DISPLAY without XDG_RUNTIME_DIR" 1 "" "$wayland_line"

# When Qt does open a display, what it said on the way is passed on, and the
# window stays open (until the timeout ends it).
run timeout 5 env QT_QPA_PLATFORM="bogus;offscreen" "$program"
[ "$rc" -eq 124 ] || fail "a platform after a failed one: exit status $rc; stderr: $err"
grep -q 'Could not find the Qt platform plugin "bogus"' <<<"$err" || fail "Qt's warning was not passed on: $err"
echo "command line and start-up: ok"
