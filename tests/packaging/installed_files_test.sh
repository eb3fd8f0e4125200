#!/usr/bin/env bash
# Installs the project into a staging folder, as a package build does, and
# checks what a desktop needs from it: the files in their places, nothing
# else, and a desktop entry and metainfo that Debian's tools accept.
#
#   installed_files_test.sh BUILD_DIR STAGING_DIR APP_ID
set -euo pipefail
build=$1 staging=$2 id=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli file; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

rm -rf "$staging"
DESTDIR=$staging cmake --install "$build" --prefix /usr >/dev/null
cd "$staging"

# Every installed file is one we mean to ship.
unexpected=$(find . -type f | sort | grep -v -x -E \
  "\./usr/bin/kasumida|\./usr/lib/[^/]*/gdalplugins/gdal_KASUMIDA\.so|\./usr/share/kasumida/help/.*|\./usr/share/kasumida/samples/sample\.lus|\./usr/share/applications/$id\.desktop|\./usr/share/icons/hicolor/scalable/apps/$id\.svg|\./usr/share/metainfo/$id\.metainfo\.xml|\./usr/share/mime/packages/$id\.xml" || true)
[ -z "$unexpected" ] || fail "installed but not meant to be shipped:"$'\n'"$unexpected"

[ -x usr/bin/kasumida ] || fail "usr/bin/kasumida is not an installed program"
[ -f usr/share/kasumida/help/kasumida.html ] || fail "the help document is not installed"
[ -f usr/share/kasumida/samples/sample.lus ] || fail "the sample is not installed"
desktop=usr/share/applications/$id.desktop
metainfo=usr/share/metainfo/$id.metainfo.xml
icon=usr/share/icons/hicolor/scalable/apps/$id.svg
mime=usr/share/mime/packages/$id.xml
for f in "$desktop" "$metainfo" "$icon" "$mime"; do [ -f "$f" ] || fail "$f is not installed"; done

# The validators print hints and warnings without failing; any remark fails here.
remarks=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $remarks"
[ -z "$remarks" ] || fail "desktop-file-validate: $remarks"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate rejected $metainfo"

# The files name each other and the program consistently.
grep -q -x "Name=Kasumida（霞田）" "$desktop" || fail "desktop entry: wrong Name"
grep -q "^Comment\[ja\]=." "$desktop" || fail "desktop entry: no Japanese comment"
grep -q -x "Exec=kasumida %f" "$desktop" || fail "desktop entry: Exec is not the installed program taking a file"
grep -q -x "Icon=$id" "$desktop" || fail "desktop entry: Icon does not name $id"
# The program opens the two file types it reads, and only those: .lus files
# by name, unified land-use text by its header alone.
types=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$mime" | tr '\n' ' ')
[ "$types" = "application/x-land-use-mesh application/x-land-use-mesh-unified " ] ||
  fail "file type: wrong types '$types'"
grep -q -x "MimeType=application/x-land-use-mesh;application/x-land-use-mesh-unified;" "$desktop" ||
  fail "desktop entry: MimeType is not both types"
for type in $types; do
  grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "metainfo: provided media type $type"
done
grep -q '<glob pattern="\*\.lus" case-sensitive="false"/>' "$mime" || fail "file type: glob"
[ "$(grep -c '<glob ' "$mime")" = 1 ] || fail "file type: a glob besides *.lus claims files by name"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo: launchable"
grep -q "<binary>kasumida</binary>" "$metainfo" || fail "metainfo: provided binary"
grep -q "<screenshot type=\"default\">" "$metainfo" || fail "metainfo: no default screenshot"
file -b --mime-type "$icon" | grep -q -x "image/svg+xml" || fail "the icon is not an SVG picture"
echo "installed files: ok"
