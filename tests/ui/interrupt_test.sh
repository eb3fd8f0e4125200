#!/usr/bin/env bash
# Ctrl-C in the middle of a command that writes many files: the program ends
# by the signal, every file it wrote is whole, and nothing of a save is left
# behind (no temporary file, no record of an unfinished save). strace sends
# SIGINT at the Nth call of a system call, for N = 1, 2, ... until the
# command gets through.
#
#   interrupt_test.sh PROGRAM SAMPLES
set -uo pipefail
program=$1
samples=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace is missing: install it (scripts/setup.sh)"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

maps_size=$((54 + 800 * 800 * 3))

# What a run left must be whole, whatever point it was stopped at.
check_outputs() {  # what, folder
  local leftover
  leftover=$(find "$2" -name '.*' -newer "$scratch/start" 2>/dev/null)
  [ -z "$leftover" ] || fail "$1: a save left $leftover"
  [ -z "$(ls -A "$scratch/state/kasumida" 2>/dev/null)" ] || fail "$1: a record of an unfinished save was left"
  for map in "$2"/*.bmp; do
    [ -e "$map" ] || continue
    [ "$(head -c 2 "$map")" = BM ] || fail "$1: $map is not a BMP"
    local declared
    declared=$(od -An -tu4 -j2 -N4 "$map" | tr -d ' ')
    [ "$(stat -c %s "$map")" = "$declared" ] || fail "$1: $map is cut short"
    case $map in *凡例.bmp) ;; *) [ "$declared" = "$maps_size" ] || fail "$1: $map is not a whole map";; esac
  done
  for world in "$2"/*.bpw; do
    [ -e "$world" ] || continue
    [ "$(wc -l <"$world")" = 6 ] || fail "$1: $world is not whole"
  done
  for crs in "$2"/*.aux.xml "$2"/*.csv "$2"/*.svg; do
    [ -e "$crs" ] || continue
    case $crs in
      *.aux.xml) tail -n 1 "$crs" | grep -q '</PAMDataset>' || fail "$1: $crs is not whole";;
      *.svg) tail -n 1 "$crs" | grep -q '</svg>' || fail "$1: $crs is not whole";;
      *.csv) [ "$(tail -c 2 "$crs" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$1: $crs is not whole";;
    esac
  done
}

# Runs the command under strace, SIGINT at the nth call; sets rc and err.
interrupted_run() {  # call, n, command...
  local call=$1 n=$2
  shift 2
  rm -rf "$scratch/out" "$scratch/state"
  mkdir -p "$scratch/out" "$scratch/state"
  touch "$scratch/start"
  # Python tells an exit status of 130 from an end by SIGINT (-2), which the
  # shell does not; strace ends itself as the program it ran ended.
  # A sanitizer build's leak checker cannot run under ptrace; it is told to
  # stay out (the other sanitizer checks still run).
  rc=$(env HOME="$scratch" XDG_STATE_HOME="$scratch/state" XDG_CACHE_HOME="$scratch/cache" LANG=C \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" python3 -c \
    'import subprocess, sys; print(subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL).returncode)' \
    strace -f -o /dev/null -e inject="$call:signal=INT:when=$n" "$@" 2>"$scratch/err")
  err=$(cat "$scratch/err")
}

# Every save's last step (the rename), every write of a save, and every
# 17th file opened, whether read or saved.
for case in "convert renameat2 1" "convert pwrite64 1" "convert openat 17" "areas openat 17" "areas renameat2 1"; do
  read -r task call step <<<"$case"
  if [ "$task" = convert ]; then
    arguments=(--convert "$samples" --output-dir "$scratch/out")
  else
    arguments=(--areas "$samples" --output "$scratch/out/areas.csv")
  fi
  stopped=0
  for n in $(seq 1 "$step" 2000); do
    interrupted_run "$call" "$n" "$program" "${arguments[@]}"
    check_outputs "$task, SIGINT at $call $n" "$scratch/out"
    if [ "$rc" -eq 0 ]; then
      break
    fi
    # Ended by SIGINT, as a shell expects of a program it interrupted.
    [ "$rc" -eq -2 ] || fail "$task, SIGINT at $call $n: exit status $rc; stderr: $err"
    # Before the command has started, the signal ends the program at once.
    grep -q "interrupted; every file written so far is whole" <<<"$err" || [ -z "$(ls -A "$scratch/out")" ] ||
      fail "$task, SIGINT at $call $n: the interrupt was not told: $err"
    stopped=$((stopped + 1))
  done
  [ "$rc" -eq 0 ] || fail "$task never got through under SIGINT at $call"
  [ "$stopped" -gt 0 ] || fail "$task was never stopped at $call"
  echo "$task: stopped whole at $stopped calls of $call"
done
echo "interrupts: ok"
