#!/usr/bin/env bash
# What the docked meter costs the machine, beside the least a meter can
# cost. Starts a virtual X server of its own with trayer as the panel, docks
# the floor meter (bench/floor_meter.cpp: one thread, one timerfd, one
# XPutImage per update) and the real one (build/bin/deskbar, then
# build/bin/QMApp) into the same tray, lets both run through a warm-up, and
# measures both over the same interval:
#
# - CPU per update: from the summed run time of every thread
#   (/proc/PID/task/*/schedstat, nanoseconds) and from utime+stime of
#   /proc/PID/stat (which counts in clock ticks, 10 ms, so it needs the
#   long run to mean much), divided by the updates the interval held;
# - the ratio of the two meters' CPU per update;
# - context switches per update of the whole process (voluntary and not,
#   summed over /proc/PID/task/*/status);
# - RSS and PSS from /proc/PID/smaps_rollup at the end.
#
#   bench/tray-cost.sh [--warmup SECONDS] [--measure SECONDS] [--build DIR]
#                      [--no-build]
#
# Defaults: 10 s of warm-up, 60 s measured, the build in build/. A quick
# look: --warmup 2 --measure 10. The script reports; it fails only when the
# meters cannot be started or docked.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
warmup=10
measure=60
build="$root/build"
rebuild=1
rate=4  # updates a second, of both meters

usage() {
  sed -n '/^#   bench/,/^#$/p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --warmup) warmup=${2:?}; shift 2 ;;
    --measure) measure=${2:?}; shift 2 ;;
    --build) build=$(realpath -m "${2:?}"); shift 2 ;;
    --no-build) rebuild=0; shift ;;
    --inside-xserver) inside=1; shift ;;
    *) usage ;;
  esac
done
[[ "$warmup" =~ ^[0-9]+(\.[0-9]+)?$ && "$measure" =~ ^[0-9]+(\.[0-9]+)?$ ]] \
  || usage

if [ -z "${inside:-}" ]; then
  for program in Xvfb trayer xwininfo; do
    if ! command -v "$program" >/dev/null; then
      echo "tray-cost.sh: $program is missing (scripts/install-deps.sh)" >&2
      exit 1
    fi
  done
  if [ $rebuild -eq 1 ]; then
    options=(-DBUILD_BENCHMARKS=ON)
    # A build dir configured before keeps its generator and build type.
    [ -f "$build/CMakeCache.txt" ] \
      || options+=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
    cmake --build "$build" -j"${JOBS:-$(nproc)}" \
      --target deskbar QMApp QMView floor_meter >/dev/null
  fi
  exec "$root/tests/e2e/with-xserver.sh" bash "$root/bench/tray-cost.sh" \
    --inside-xserver --no-build \
    --warmup "$warmup" --measure "$measure" --build "$build"
fi

bin="$build/bin"
floor="$build/bench/floor_meter"
for program in "$bin/deskbar" "$bin/QMApp" "$bin/QMView" "$floor"; do
  if [ ! -e "$program" ]; then
    echo "tray-cost.sh: $program is not built" >&2
    exit 1
  fi
done

# Everything runs in a directory of its own, off the caller's session.
work=$(mktemp -d)
mkdir -m 0700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
unset QM_DISPLAY

pids=()
cleanup() {
  timeout 10 "$bin/deskbar" --quit >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "tray-cost.sh: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; } >&2
  done
  exit 1
}

# Polls a command for up to 20 s.
wait_for() {
  local tries=200
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

trayer --edge top --align center --widthtype request --height 24 \
  --transparent false --tint 0x000000 --SetDockType true \
  >"$work/trayer.log" 2>&1 &
pids+=($!)

# The floor meter waits for the tray itself and says when it has docked.
"$floor" --tray 20 >"$work/floor.out" 2>"$work/floor.log" &
floor_pid=$!
pids+=($floor_pid)
wait_for grep -q ready "$work/floor.out" || fail "the floor meter did not dock"

"$bin/deskbar" >"$work/deskbar.log" 2>&1 &
deskbar_pid=$!
pids+=($deskbar_pid)
wait_for timeout 5 "$bin/deskbar" --list || fail "deskbar did not start"
timeout 30 "$bin/QMApp" >"$work/qmapp.log" 2>&1 || fail "QMApp failed"
has_item() { [ -n "$(timeout 5 "$bin/deskbar" --list)" ]; }
wait_for has_item || fail "the meter was not docked"

# Both meters are icons in trayer's panel, not windows of their own.
docked() {
  local panel
  panel=$(xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }')
  [ -n "$panel" ] && [ "$(xwininfo -tree -id "$panel" \
    | grep -c -e '"Quillmoss Dud2002"' -e '"floor meter"')" -eq 2 ]
}
wait_for docked || fail "the meters are not both in the tray"

# --- the figures

# Nanoseconds of CPU that the live threads of pid have used.
run_time() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s }'
}
# Clock ticks of CPU (utime + stime) the process has used, its ended
# threads included. The command name is cut off first: it may hold blanks.
cpu_ticks() {
  local stat
  stat=$(cat /proc/"$1"/stat)
  echo "${stat##*) }" | awk '{ print $12 + $13 }'
}
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null \
    | awk '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print s }'
}
threads() { ls /proc/"$1"/task | sort | tr '\n' ' '; }
memory() {  # RSS and PSS in KiB
  awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { print r, p }' \
    /proc/"$1"/smaps_rollup
}

sample() {  # name pid: sets name_time, name_ticks, name_switches, name_threads
  printf -v "${1}_time" '%s' "$(run_time "$2")"
  printf -v "${1}_ticks" '%s' "$(cpu_ticks "$2")"
  printf -v "${1}_switches" '%s' "$(switches "$2")"
  printf -v "${1}_threads" '%s' "$(threads "$2")"
}

echo "warming up for ${warmup} s, then measuring for ${measure} s"
sleep "$warmup"
kill -0 "$deskbar_pid" "$floor_pid" 2>/dev/null || fail "a meter has gone"

start=$(date +%s%N)
sample d0 "$deskbar_pid"
sample f0 "$floor_pid"
sleep "$measure"
sample d1 "$deskbar_pid"
sample f1 "$floor_pid"
end=$(date +%s%N)
kill -0 "$deskbar_pid" "$floor_pid" 2>/dev/null || fail "a meter has gone"
read -r d_rss d_pss < <(memory "$deskbar_pid")
read -r f_rss f_pss < <(memory "$floor_pid")
hz=$(getconf CLK_TCK)

# A thread that ended in between takes its run time and switches with it;
# utime+stime still count it.
note=""
if [ "$d0_threads" != "$d1_threads" ] || [ "$f0_threads" != "$f1_threads" ]; then
  note="threads came or went while measuring: the schedstat and switch figures miss theirs"
fi

awk -v ns=$((end - start)) -v rate="$rate" -v hz="$hz" \
  -v dt=$((d1_time - d0_time)) -v ft=$((f1_time - f0_time)) \
  -v dk=$((d1_ticks - d0_ticks)) -v fk=$((f1_ticks - f0_ticks)) \
  -v ds=$((d1_switches - d0_switches)) -v fs=$((f1_switches - f0_switches)) \
  -v dn="$(echo $d1_threads | wc -w)" -v fn="$(echo $f1_threads | wc -w)" \
  -v drss="$d_rss" -v dpss="$d_pss" -v frss="$f_rss" -v fpss="$f_pss" \
  -v note="$note" '
function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "n/a" }
BEGIN {
  seconds = ns / 1e9
  updates = seconds * rate
  d_us = dt / 1e3 / updates; f_us = ft / 1e3 / updates
  d_stat = dk * 1e6 / hz / updates; f_stat = fk * 1e6 / hz / updates
  printf "both docked in trayer; measured %.1f s, %d updates at %d Hz\n\n", \
    seconds, updates, rate
  printf "%-34s %14s %14s\n", "", "deskbar+meter", "floor"
  printf "%-34s %14.1f %14.1f\n", "CPU per update, us (schedstat)", d_us, f_us
  printf "%-34s %14.1f %14.1f\n", "CPU per update, us (utime+stime)", d_stat, f_stat
  printf "%-34s %14.3f %14.3f\n", "CPU per second, ms (schedstat)", \
    dt / 1e6 / seconds, ft / 1e6 / seconds
  printf "%-34s %14.2f %14.2f\n", "context switches per update", \
    ds / updates, fs / updates
  printf "%-34s %14d %14d\n", "threads", dn, fn
  printf "%-34s %14.2f %14.2f\n", "RSS, MiB", drss / 1024, frss / 1024
  printf "%-34s %14.2f %14.2f\n", "PSS, MiB", dpss / 1024, fpss / 1024
  printf "\nratio of CPU per update, deskbar+meter / floor: %s (schedstat), %s (utime+stime)\n", \
    ratio(d_us, f_us), ratio(d_stat, f_stat)
  printf "utime+stime counts in steps of %.1f us per update over this interval\n", \
    1e6 / hz / updates
  if (note != "")
    printf "note: %s\n", note
}'
