#!/usr/bin/env bash
# Installs what is missing, builds, starts the tray service (deskbar) if it
# is not running yet, and launches the installer, which docks the meter.
# Launching again offers to remove it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
bin="$build/bin"

"$root/scripts/install-deps.sh"

if [ ! -x "$bin/deskbar" ] || [ ! -x "$bin/QMApp" ] || [ ! -f "$bin/QMView" ] \
   || [ -n "$(find "$root/platform" "$root/addon" "$root/app" "$root/tools" \
              -newer "$bin/QMApp" -type f 2>/dev/null | head -1)" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target deskbar QMApp QMView
fi

if ! "$bin/deskbar" --list >/dev/null 2>&1; then
  log="${XDG_RUNTIME_DIR:-/tmp}/deskbar-$(id -u).log"
  # setsid: the service outlives this script and its terminal.
  setsid "$bin/deskbar" </dev/null >>"$log" 2>&1 &
  for _ in $(seq 1 50); do
    "$bin/deskbar" --list >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! "$bin/deskbar" --list >/dev/null 2>&1; then
    echo "the tray service did not start; see $log" >&2
    exit 1
  fi
  echo "started the tray service (log: $log)"
fi

"$bin/QMApp"

echo "in the tray now: $("$bin/deskbar" --list | tr '\n' ' ')"
echo "look at it:  $bin/deskbar --snapshot tray.png"
echo "toggle it:   $bin/QMApp"
echo "stop it:     $bin/deskbar --quit"
