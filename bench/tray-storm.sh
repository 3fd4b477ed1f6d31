#!/usr/bin/env bash
# The memory a storm from a hostile tray manager leaves with the service:
# on an X server of its own, the service runs the meter in no tray (its
# window of its own) and its RSS is read (VmRSS of /proc/PID/status); then
# bench/hostile_tray takes the tray and, CYCLES times, reparents the icon
# into a window of its own, resizes it to sizes nobody asked for and
# destroys it with the icon inside; RSS is read once the storm is over and
# again after a few quiet seconds, and the three figures are printed.
#
#   bench/tray-storm.sh [CYCLES] [--argb] [--build DIR]
#
# --argb: the manager asks for icons with alpha (see bench/hostile_tray.cpp).
# Defaults: 250 cycles, the build in build/ (built before with
# -DBUILD_BENCHMARKS=ON). The script reports; it fails only when the
# service cannot be started.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cycles=250
argb=""
build="$root/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(realpath -m "${2:?}"); shift 2 ;;
    --inside-xserver) inside=1; shift ;;
    --argb) argb=argb; shift ;;
    [0-9]*) cycles=$1; shift ;;
    *) sed -n '/^#   bench/,/^#$/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done

if [ -z "${inside:-}" ]; then
  exec bash "$root/tests/e2e/with-xserver.sh" "$0" "$cycles" --build "$build" \
    ${argb:+--argb} --inside-xserver
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run" "$work/config"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
unset DBUS_SESSION_BUS_ADDRESS QM_DISPLAY QM_SCALE GDK_SCALE
export QM_TRAY_BACKEND=xembed

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

"$build/bin/deskbar" 2> "$work/deskbar.err" &
deskbar=$!
pids+=("$deskbar")
for _ in $(seq 100); do
  "$build/bin/deskbar" --list > /dev/null 2>&1 && break
  sleep 0.1
done
"$build/bin/QMApp" > /dev/null || { cat "$work/deskbar.err" >&2; exit 1; }
sleep 2
before=$(rss "$deskbar")

"$build/bench/hostile_tray" "$cycles" ${argb:-} > "$work/storm.out" &
pids+=("$!")
for _ in $(seq 1200); do
  grep -q done "$work/storm.out" 2>/dev/null && break
  sleep 0.1
done
grep -q done "$work/storm.out" || echo "tray-storm.sh: the storm did not end" >&2
after=$(rss "$deskbar")
sleep 5
later=$(rss "$deskbar")

printf "%-34s %8s KiB\n" "RSS before the storm" "$before" \
  "RSS right after $cycles cycles" "$after" "RSS 5 s later" "$later"
kill -0 "$deskbar" || { echo "tray-storm.sh: the service ended" >&2; exit 1; }
