#!/usr/bin/env bash
# Installs the Debian packages of the lists it is given. As root it
# installs what is missing; as anyone else it names what is missing and
# how to get it, and fails.
#
#   scripts/install-deps.sh run build        what scripts/run-meter.sh needs
#   scripts/install-deps.sh run build test   what scripts/run-tests.sh needs
#                                            (also with no list named)
#   scripts/install-deps.sh --list LIST...   the lists' packages, one a line
#
# run    what the programs need at run time beyond the libraries they are
#        linked with (the Debian package's Depends come from those, through
#        dpkg-shlibdeps): the font they draw text with, and xdpyinfo, with
#        which scripts/run-meter.sh asks the display
# build  what building them, installing them and making the Debian package
#        need
# test   what the tests need: GoogleTest and Google Benchmark, the
#        sanitizers' and the formatter's compiler, the panels and the X and
#        Wayland servers they run under, and the checkers of the installed
#        files and of the package
set -euo pipefail

run=(fonts-dejavu-core x11-utils)
build=(
  build-essential cmake ninja-build pkg-config binutils file dpkg-dev
  libfreetype-dev libfontconfig-dev libpng-dev libx11-dev libxrandr-dev
  libxdamage-dev
  libsystemd-dev
)
test=(
  libgtest-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xdotool x11-apps x11-xserver-utils imagemagick util-linux
  trayer tint2 xfce4-panel lxpanel openbox
  dbus dbus-daemon dbus-bin sway waybar grim xwayland
  desktop-file-utils man-db groff-base lintian appstream
)

usage() { sed -n '6,9s/^# \{0,1\}//p' "$0" >&2; exit 2; }

list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
if [ $# -eq 0 ]; then
  [ $list -eq 0 ] || usage
  set -- run build test
fi
packages=()
for name in "$@"; do
  case "$name" in
    run) packages+=("${run[@]}") ;;
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    *) echo "install-deps.sh: no list called $name (run, build, test)" >&2; exit 2 ;;
  esac
done

if [ $list -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  # A package whose triggers are still to run (another dpkg run is at work)
  # is installed all the same.
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null \
      | grep -Eq 'install ok (installed|triggers-pending|triggers-awaited)'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
