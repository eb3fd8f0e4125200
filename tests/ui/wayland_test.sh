#!/usr/bin/env bash
# The window on native Wayland: starts a headless Weston with its own socket
# in a private runtime folder, then opens the window there, once through a
# test program that waits until the compositor shows it, and once as the
# program itself, started with a file, which must still be running after a
# while rather than failing to open its display.
#
#   wayland_test.sh WINDOW_TEST PROGRAM FILE
set -uo pipefail
window_test=$1 program=$2 file=$3
fail() {
  echo "FAIL: $*" >&2
  [ -f "${runtime:-}/weston.log" ] && { echo "--- weston's log:" >&2; cat "$runtime/weston.log" >&2; }
  exit 1
}
command -v weston >/dev/null || fail "weston is missing (scripts/setup.sh installs it)"

# Wayland wants its runtime folder private to the user, root included.
runtime=$(mktemp -d)
chmod 700 "$runtime"
weston_pid=
cleanup() {
  if [ -n "$weston_pid" ]; then kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null; fi
  rm -rf "$runtime"
}
trap cleanup EXIT

socket=kasumida-test
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --shell=kiosk-shell.so --socket="$socket" \
  --no-config --idle-time=0 >"$runtime/weston.log" 2>&1 </dev/null &
weston_pid=$!
for _ in $(seq 300); do
  [ -S "$runtime/$socket" ] && break
  kill -0 "$weston_pid" 2>/dev/null || fail "weston ended before it opened its socket"
  sleep 0.1
done
[ -S "$runtime/$socket" ] || fail "weston opened no socket within 30 seconds"

wayland=(env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland)
"${wayland[@]}" "$window_test" </dev/null || fail "the window did not open on Wayland"

"${wayland[@]}" timeout 5 "$program" "$file" >"$runtime/program.log" 2>&1 </dev/null
rc=$?
[ "$rc" -eq 124 ] || fail "kasumida $file ended with status $rc on Wayland: $(cat "$runtime/program.log")"
echo "window on Wayland: ok"
