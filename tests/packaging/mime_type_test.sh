#!/usr/bin/env bash
# The .lus file type as a desktop sees it once the package is installed:
# builds the MIME and desktop-entry caches in the staged install, as the
# package's triggers do, and checks that .lus files of any case are of the
# type, that unified land-use text is told by its header, and that the desktop
# entry opens both.
#
#   mime_type_test.sh STAGING_DIR SCRATCH_DIR TYPE_TEST APP_ID
set -euo pipefail
staging=$1 scratch=$2 type_test=$3 id=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in update-mime-database update-desktop-database; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
share=$staging/usr/share
[ -f "$share/mime/packages/$id.xml" ] || fail "the file type is not installed in share/mime/packages"

# update-mime-database reports what it does not understand without failing;
# the system's own types stay in view, so a clash with one of them would show.
export XDG_DATA_DIRS="$share:/usr/share"
remarks=$(update-mime-database "$share/mime" 2>&1) || fail "update-mime-database: $remarks"
[ -z "$remarks" ] || fail "update-mime-database: $remarks"
# The .lus type first, then the unified text type.
types=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$share/mime/packages/$id.xml")
type=$(sed -n 1p <<<"$types") unified=$(sed -n 2p <<<"$types")
[ -n "$type" ] && [ -n "$unified" ] || fail "not two types in $id.xml: $types"

# The desktop entry takes a file and claims both types.
remarks=$(update-desktop-database "$share/applications" 2>&1) || fail "update-desktop-database: $remarks"
for t in $type $unified; do
  grep -q -x -F "$t=$id.desktop;" "$share/applications/mimeinfo.cache" ||
    fail "the desktop entry does not open $t: $(cat "$share/applications/mimeinfo.cache")"
done

rm -rf "$scratch"
mkdir -p "$scratch/home"
XDG_DATA_HOME="$scratch/home" KASUMIDA_MIME_TYPE="$type" KASUMIDA_UNIFIED_MIME_TYPE="$unified" "$type_test"
