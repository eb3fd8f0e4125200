#!/usr/bin/env bash
# Installs the Debian packages the project needs, then builds it, and then
# either starts the program or runs every test.
#
#   scripts/setup.sh run    install what is missing, build, start Kasumida
#   scripts/setup.sh test   install what is missing, build, run every test
#
# Works as root or through sudo; quick when nothing is missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=${1:-}
build_dir=${KASUMIDA_BUILD_DIR:-"$here/build"}
case "$mode" in
  run | test) ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

# Without a display the window cannot open: say so at once, in one line,
# rather than after a build and instead of the toolkit's abort.
if [ "$mode" = run ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Kasumida cannot open its window: there is no display (DISPLAY and WAYLAND_DISPLAY are unset); start it from a desktop session, or on a virtual screen with: xvfb-run -a $0 run" >&2
  exit 1
fi

packages=(
  build-essential cmake ninja-build pkg-config
  libfreetype-dev libfontconfig-dev fonts-ipaexfont-gothic
  libdeflate-dev libshp-dev libproj-dev        # inflating, attribute tables, datum shifts
  qt6-base-dev qt6-base-dev-tools libqt6svg6
  qt6-translations-l10n                       # Japanese texts in the file dialogs
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  desktop-file-utils appstream dpkg-dev file  # the packaging tests
  imagemagick x11-utils                       # scripts/make_pictures.sh
  clang libclang-rt-14-dev                    # scripts/hardening.sh: sanitizers, libFuzzer
  qt6-wayland weston                          # native Wayland, and a headless compositor for its test
  acl attr                                    # ACLs and extended attributes in the saving tests
  strace                                      # saves killed at each system call in the saving tests
  shared-mime-info                            # the .lus file type
  libgdal-dev gdal-bin zip                    # the GDAL driver and its tests
  python3-qgis proj-bin                       # the driver's QGIS test, and PROJ's cct for its datum checks
  python3 unzip                               # the zip reader's tests: archives made by Python, checked by unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q </dev/null
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

# Started through sudo, build and run as the user who asked, so that the
# build folder stays theirs and the window does not run as root.
as_user=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  as_user=(sudo -u "$SUDO_USER" --preserve-env=DISPLAY,XAUTHORITY,WAYLAND_DISPLAY,XDG_RUNTIME_DIR,CI,KASUMIDA_BUILD_DIR)
fi

werror=OFF
[ -n "${CI:-}" ] && werror=ON
"${as_user[@]}" cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKASUMIDA_WERROR="$werror" >/dev/null
"${as_user[@]}" cmake --build "$build_dir"

case "$mode" in
  run)
    exec "${as_user[@]}" "$build_dir/ui/kasumida"
    ;;
  test)
    cd "$build_dir"
    exec "${as_user[@]}" env QT_QPA_PLATFORM=offscreen ctest --output-on-failure
    ;;
esac
