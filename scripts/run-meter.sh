#!/usr/bin/env bash
# Sets up and runs the meter: installs what is missing of what the
# programs need to build and run (not the test toolchain), builds them with
# warnings as errors, starts the tray service (deskbar) if it is not running
# yet, and docks the meter with its installer (QMApp). Safe to run again: a
# meter already docked is left as it is. The build holds all that
# `cmake --install build` and `cpack` need.
#
#   scripts/run-meter.sh              quiet build: its output only on failure
#   scripts/run-meter.sh --verbose    show the build as it goes
#
# JOBS sets how many compilers run at once (default: one per processor).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
bin="$build/bin"
item="Quillmoss Dud2002"

verbose=0
case "${1:-}" in
  "") ;;
  -v|--verbose) verbose=1 ;;
  -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
  *) echo "run-meter.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh" run build

# Runs a build step, keeping its output in a log that is shown only when
# the step fails (or always, with --verbose).
quietly() {
  local log="$build/run-meter.log"
  mkdir -p "$build"
  if [ $verbose -eq 1 ]; then
    "$@"
  elif ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "run-meter.sh: the build failed (output above, also in $log)" >&2
    exit 1
  fi
}

# A build of its own leaves the tests out, which need the test toolchain; a
# build that scripts/run-tests.sh made keeps them. Always through the build
# tool, which does nothing when nothing changed.
if [ ! -f "$build/build.ninja" ]; then
  echo "building the meter (the first build takes a few minutes)..."
  quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DWARNINGS_AS_ERRORS=ON
elif ! grep -qx 'WARNINGS_AS_ERRORS:BOOL=ON' "$build/CMakeCache.txt"; then
  quietly cmake -S "$root" -B "$build" -DWARNINGS_AS_ERRORS=ON
fi
quietly cmake --build "$build" -j"${JOBS:-$(nproc)}"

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

# Each line of the list: a name, a tab, where it shows; a quarantined or
# held-back meter is not docked.
docked() {
  "$bin/deskbar" --list | awk -F'\t' '$2 != "quarantined" && $2 != "held" { print $1 }' | grep -Fxq "$item"
}
if docked; then
  echo "the meter is already docked on $where; nothing to do"
else
  "$bin/QMApp"
  if ! docked; then
    echo "the meter did not dock; see the installer's message above" >&2
    exit 1
  fi
  echo "docked the meter on $where"
fi

echo "in the tray now: $("$bin/deskbar" --list | tr '\n' ' ')"
echo "look at it:  $bin/deskbar --snapshot tray.png"
echo "toggle it:   $bin/QMApp"
echo "stop it:     $bin/deskbar --quit"
