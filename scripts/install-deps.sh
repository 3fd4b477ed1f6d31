#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the meter need.
# As root it installs what is missing; as anyone else it names what is
# missing and how to get it, and fails.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils
  libgtest-dev googletest libbenchmark-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core libpng-dev libx11-dev
  libxrandr-dev
  clang libclang-rt-14-dev clang-format
  xvfb xdotool trayer tint2 x11-apps x11-utils x11-xserver-utils imagemagick
  util-linux xfce4-panel lxpanel openbox dbus
  dpkg-dev desktop-file-utils man-db groff-base
  libsystemd-dev dbus-daemon dbus-bin sway waybar grim xwayland xfce4-panel
)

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
