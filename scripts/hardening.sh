#!/usr/bin/env bash
# Hardening stages, run by CI after the README's test command:
#
#   1. the whole project built with AddressSanitizer and UndefinedBehaviorSanitizer
#      in build-asan/, and every test run under them;
#   2. the libFuzzer targets built with clang in build-fuzz/ and each run for
#      KASUMIDA_FUZZ_SECONDS (default 60) from the seed corpus in fuzz/corpus/.
#
# Any sanitizer report, crash, hang, leak or mismatch fails the script, and a
# fuzzer's failing input is printed in the log.
#
#   scripts/hardening.sh [asan|fuzz]   both stages when none is named
#
# Expects the packages of scripts/setup.sh (clang and libclang-rt-14-dev among them).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
stages=${1:-all}
fuzz_seconds=${KASUMIDA_FUZZ_SECONDS:-60}
jobs=${KASUMIDA_JOBS:-2}

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks inside Qt's and fontconfig's own start-up caches only; see the file.
export LSAN_OPTIONS=suppressions=$here/scripts/lsan.supp:print_suppressions=0

asan_stage() {
  echo "== Sanitizers: every test with AddressSanitizer and UndefinedBehaviorSanitizer"
  local dir=$here/build-asan
  # The GDAL plugin is linked with the sanitizer runtimes too; its tests load
  # it into Debian's uninstrumented GDAL tools with the ASan runtime preloaded
  # (tests/gdal does that itself).
  # With the sanitizers' checks inlined, g++ sees paths it cannot follow and
  # warns of uninitialised use where there is none; the main build keeps that
  # warning.
  CXX=g++ cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$sanitize -O1 -Wno-maybe-uninitialized" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DKASUMIDA_BUILD_BENCH=OFF -DKASUMIDA_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs")
}

# Prints a failing fuzz input so that it can be taken from the log.
show_artifacts() {
  local work=$1 file
  for file in "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; do
    [ -e "$file" ] || continue
    echo "-- failing input $(basename "$file") ($(stat -c %s "$file") bytes), base64:"
    base64 -w 76 "$file"
    echo "-- as hex:"
    od -A d -t x1 -v "$file" | head -n 64
  done
}

fuzz_one() {
  local name=$1
  shift
  local work
  work=$(mktemp -d)
  mkdir "$work/corpus"
  echo "-- kasumida_fuzz_$name for ${fuzz_seconds}s"
  # New inputs go to a scratch folder; the checked-in seeds stay as they are.
  # The targets keep frame pointers, so the fast unwinder gives whole
  # allocation stacks; the slow one would cost most of each run.
  if ! ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=1" "$here/build-fuzz/fuzz/kasumida_fuzz_$name" -max_total_time="$fuzz_seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$@" \
    "$work/corpus" "$here/fuzz/corpus/$name" >"$work/log" 2>&1; then
    tail -n 80 "$work/log"
    show_artifacts "$work"
    echo "kasumida_fuzz_$name FAILED" >&2
    exit 1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb))' "$work/log"
  echo "corpus: $(find "$here/fuzz/corpus/$name" -type f | wc -l) seeds, $(find "$work/corpus" -type f | wc -l) inputs added"
  rm -rf "$work"
}

fuzz_stage() {
  echo "== Fuzzing: libFuzzer targets built with clang"
  local dir=$here/build-fuzz
  CXX=clang++ cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKASUMIDA_BUILD_FUZZ=ON -DKASUMIDA_BUILD_UI=OFF -DKASUMIDA_BUILD_TESTS=OFF \
    -DKASUMIDA_BUILD_BENCH=OFF -DKASUMIDA_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target kasumida_fuzz_land_use_map kasumida_fuzz_cell_field \
    kasumida_fuzz_lus_index kasumida_fuzz_unified_index kasumida_fuzz_zip_archive kasumida_fuzz_shapefile_table \
    kasumida_fuzz_tertiary_table
  # 2 KiB holds nine fitted records with every kind of line end between them;
  # the target splits its reads itself, so longer inputs find nothing new and
  # only slow each run down.
  fuzz_one land_use_map -max_len=2048 -dict="$here/fuzz/land_use_map.dict"
  fuzz_one cell_field -max_len=64 -use_value_profile=1
  fuzz_one lus_index -max_len=4096 -dict="$here/fuzz/land_use_map.dict"
  fuzz_one unified_index -max_len=4096 -dict="$here/fuzz/unified_index.dict"
  # 8 KiB holds a small archive with a dynamic Huffman block and a zip64 end.
  fuzz_one zip_archive -max_len=8192 -dict="$here/fuzz/zip_archive.dict"
  # 1 KiB holds a table of every convention's fields and a dozen records.
  fuzz_one shapefile_table -max_len=1024 -dict="$here/fuzz/shapefile_table.dict"
  # 2 KiB holds a table of the 1976 fields (the widest) and a few records.
  fuzz_one tertiary_table -max_len=2048 -dict="$here/fuzz/tertiary_table.dict"
}

case "$stages" in
  asan) asan_stage ;;
  fuzz) fuzz_stage ;;
  all)
    asan_stage
    fuzz_stage
    ;;
  *)
    echo "usage: $0 [asan|fuzz]" >&2
    exit 2
    ;;
esac
echo "== Hardening stages passed"
