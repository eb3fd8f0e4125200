#!/usr/bin/env bash
# The README's run command, started without a display, says in one line why
# the window cannot open and how to run it, and builds nothing first.
#
#   no_display_test.sh SETUP_SCRIPT SCRATCH_DIR
set -uo pipefail
script=$1 scratch=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$scratch"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM KASUMIDA_BUILD_DIR="$scratch/build" \
      "$script" run 2>&1 </dev/null)
rc=$?
echo "$out"
[ "$rc" -ne 0 ] || fail "exit status 0 without a display"
[ "$(wc -l <<<"$out")" -eq 1 ] || fail "more than one line"
grep -q "no display" <<<"$out" || fail "does not say that there is no display"
grep -q "xvfb-run" <<<"$out" || fail "does not say how to run it"
[ ! -e "$scratch/build" ] || fail "built before telling"
