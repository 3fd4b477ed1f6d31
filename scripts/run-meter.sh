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

# The meter shows on the screen this session looks at, or the script says
# why it cannot: a DISPLAY naming no server that answers, or a service
# already running for another display (or for none).
if [ -n "${DISPLAY:-}" ] && ! xdpyinfo >/dev/null 2>&1; then
  echo "DISPLAY=$DISPLAY names no X server that answers: the meter would show on no screen" >&2
  exit 1
fi
listed=0
"$bin/deskbar" --list >/dev/null 2>&1 || listed=$?
if [ "$listed" -eq 3 ]; then
  "$bin/deskbar" --list >/dev/null || true  # says which display it serves
  exit 1
fi
[ -n "${DISPLAY:-}" ] && where="display $DISPLAY" || where="no display (off screen)"

if [ "$listed" -ne 0 ]; then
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
  echo "started the tray service on $where (log: $log)"
fi

item="Quillmoss Dud2002"
before=$("$bin/deskbar" --list)
"$bin/QMApp"
after=$("$bin/deskbar" --list)
if grep -qxF "$item" <<<"$after"; then
  grep -qxF "$item" <<<"$before" || echo "docked the meter on $where"
elif grep -qxF "$item" <<<"$before"; then
  echo "removed the meter"
else
  echo "the meter did not dock; see the installer's message above" >&2
  exit 1
fi

echo "in the tray now: $(tr '\n' ' ' <<<"$after")"
echo "look at it:  $bin/deskbar --snapshot tray.png"
echo "toggle it:   $bin/QMApp"
echo "stop it:     $bin/deskbar --quit"
