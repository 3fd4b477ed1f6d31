#!/usr/bin/env bash
# What the docked meter costs the machine, beside the least a meter can
# cost. Starts a virtual X server of its own with trayer as the panel, docks
# the floor meter (bench/floor_meter.cpp: one thread, one timerfd, one
# XPutImage per update) and the real one (build/bin/deskbar, then
# build/bin/QMApp) into the same tray, lets both run through a warm-up, and
# measures each in turn over an interval of the same length:
#
# - CPU per update: from the summed run time of every thread
#   (/proc/PID/task/*/schedstat, nanoseconds) and from utime+stime of
#   /proc/PID/stat (which counts in clock ticks, 10 ms, so it needs the
#   long run to mean much), divided by the updates the interval held;
# - the ratio of the two meters' CPU per update;
# - context switches per update of the whole process (voluntary and not,
#   summed over /proc/PID/task/*/status);
# - RSS and PSS from /proc/PID/smaps_rollup at the end;
# - the X server's CPU per update on the meter's behalf (the schedstat of
#   Xvfb over the same interval) and the meter and its X server share
#   together, with their ratio;
# - repaints per second as the X server sees them: the rectangles its
#   DAMAGE extension reports on the meter's icon window
#   (bench/damage_watch).
#
# Each meter is measured alone: the other is stopped (SIGSTOP) meanwhile,
# so that the X server's time is all on behalf of the one measured. The
# measured time is cut into slices, the meters taking turns slice by slice
# (the first slice the real meter's, the next the floor's, and so on),
# and each meter's figures are the sums over its slices: a machine whose
# load drifts while the script runs weighs on both alike. Three
# regimes are run, each with freshly started meters: steady memory (the
# real /proc/meminfo, which on a busy machine moves the bar often), memory
# held still, and memory that changes the bar at every tick. In the last
# two both meters read a fake /proc/meminfo, bound over the real one in a
# private mount namespace of their own (unshare -m and a bind mount): it
# holds one value, or its MemAvailable flips between a quarter and three
# quarters of MemTotal every 250 ms (not in step with the meters' ticks,
# so a tick may now and then find the value the one before found). That
# takes root, or a user namespace where the kernel allows unprivileged
# ones (unshare -r -m, where the meters then run as root of that
# namespace); where neither works those regimes are skipped with a line
# that says so.
#
#   bench/tray-cost.sh [--warmup SECONDS] [--measure SECONDS] [--build DIR]
#                      [--no-build] [--regimes LIST] [--slices N]
#                      [--against DIR]
#
# Defaults: 10 s of warm-up, 60 s measured for each meter in each regime
# in 6 slices of 10 s (fewer where they would be shorter than 2 s), the
# build in build/, all three regimes. LIST names the regimes to run,
# comma-separated, of steady, still and changing: comparing two builds of
# one regime is then a matter of running the script for each in turn,
# alternating; or, better, in one run: --against names a second build
# (not rebuilt) whose deskbar and meter are docked too, with a session and
# store of their own, and take their turns with the others, so that both
# builds are measured under the same load. Each build's figures are then
# reported beside the floor's. A quick look: --warmup 2 --measure 10. The
# script reports; it fails only when the meters cannot be started or
# docked.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

warmup=10
measure=60
build="$root/build"
rebuild=1
rate=4  # updates a second, of both meters
regimes=steady,still,changing
slices=6
against=""

while [ $# -gt 0 ]; do
  case "$1" in
    --warmup) warmup=${2:?}; shift 2 ;;
    --measure) measure=${2:?}; shift 2 ;;
    --build) build=$(realpath -m "${2:?}"); shift 2 ;;
    --no-build) rebuild=0; shift ;;
    --regimes) regimes=${2:?}; shift 2 ;;
    --slices) slices=${2:?}; shift 2 ;;
    --against) against=$(realpath -m "${2:?}"); shift 2 ;;
    *) usage ;;
  esac
done
[[ "$warmup" =~ ^[0-9]+(\.[0-9]+)?$ && "$measure" =~ ^[0-9]+(\.[0-9]+)?$ ]] \
  || usage
[[ "$regimes" =~ ^(steady|still|changing)(,(steady|still|changing))*$ ]] \
  || usage
[[ "$slices" =~ ^[1-9][0-9]*$ ]] || usage

bench_require Xvfb trayer xwininfo xprop
[ $rebuild -eq 0 ] || bench_build deskbar QMApp QMView floor_meter damage_watch

bin="$build/bin"
floor="$build/bench/floor_meter"
watch="$build/bench/damage_watch"
other_bin=${against:+$against/bin}
bench_require_built "$bin/deskbar" "$bin/QMApp" "$bin/QMView" "$floor" "$watch" \
  ${other_bin:+"$other_bin/deskbar" "$other_bin/QMApp" "$other_bin/QMView"}

# Everything runs in a directory of its own, off the caller's session, on
# an X server of its own ($xserver, whose time is measured too); the other
# build in a session of its own beside.
bench_workdir
bench_isolate
[ -z "$against" ] || other_run=$(bench_session against)
start_xserver
start_trayer

# --- the fake /proc/meminfo of the still and changing regimes

# Two versions of the real file, alike but for MemAvailable (a quarter and
# three quarters of MemTotal).
fake_meminfo 25 >"$work/meminfo.a"
fake_meminfo 75 >"$work/meminfo.b"
cp "$work/meminfo.a" "$work/meminfo"

# How a meter is started in the still and changing regimes: in a mount
# namespace of its own where the fake file lies over /proc/meminfo.
meminfo_namespace
in_fake() { exec_with_meminfo "$work/meminfo" "$@"; }

# --- starting and stopping the meters

start_meters() {  # [in_fake]
  : >"$work/floor.out"
  # A store of its own each time: the meter installed afresh, not brought
  # back from the run before.
  export XDG_CONFIG_HOME
  XDG_CONFIG_HOME=$(mktemp -d "$work/config.XXXXXX")
  # The floor meter waits for the tray itself and says when it has docked.
  "$@" "$floor" --tray 20 >"$work/floor.out" 2>"$work/floor.log" &
  floor_pid=$!
  pids+=($floor_pid)
  wait_for grep -q ready "$work/floor.out" || fail "the floor meter did not dock"

  start_build_meter "$bin" "$XDG_RUNTIME_DIR" "$@"
  deskbar_pid=$started_pid
  other_pid=""
  if [ -n "$against" ]; then
    XDG_CONFIG_HOME=$(mktemp -d "$work/config.XXXXXX")
    start_build_meter "$other_bin" "$other_run" "$@"
    other_pid=$started_pid
  fi
  wait_for docked || fail "the meters are not all in the tray"
  # unshare and sh exec what follows them: the pids are the meters' own.
}

# Starts a build's deskbar in the session of that runtime directory and
# installs its meter; $started_pid is the service's.
start_build_meter() {  # bin-dir runtime-dir [in_fake]
  # The service's pid is kept here: the caller's deskbar_pid is not this.
  local bin=$1 XDG_RUNTIME_DIR=$2 deskbar_pid
  export XDG_RUNTIME_DIR
  shift 2
  start_deskbar "$@"
  started_pid=$deskbar_pid
  timeout 30 "$bin/QMApp" >"$work/qmapp.${XDG_RUNTIME_DIR##*/}.log" 2>&1 \
    || fail "QMApp failed"
  wait_for has_item "$bin" || fail "the meter was not docked"
}

stop_meters() {
  timeout 10 "$bin/deskbar" --quit >/dev/null 2>&1 || true
  [ -z "$other_pid" ] || XDG_RUNTIME_DIR="$other_run" \
    timeout 10 "$other_bin/deskbar" --quit >/dev/null 2>&1 || true
  kill "$floor_pid" 2>/dev/null || true
  wait "$deskbar_pid" "$floor_pid" $other_pid 2>/dev/null || true
  # Gone and waited for: cleanup must not signal their pids again.
  local kept=() pid
  for pid in "${pids[@]}"; do
    [ "$pid" = "$deskbar_pid" ] || [ "$pid" = "$floor_pid" ] \
      || [ "$pid" = "$other_pid" ] || kept+=("$pid")
  done
  pids=("${kept[@]}")
}

has_item() { [ -n "$(timeout 5 "$1/deskbar" --list)" ]; }

# Both meters are icons in trayer's panel, not windows of their own.
panel_tree() {
  local panel
  panel=$(xwininfo -root -tree | awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }')
  [ -n "$panel" ] && xwininfo -tree -id "$panel"
}
docked() {
  [ "$(panel_tree | grep -c -e '"Quillmoss Dud2002"' -e '"floor meter"')" \
    -eq $((${against:+1} + 2)) ]
}
icon_of() {  # window name
  panel_tree | awk -v name="\"$1\"" 'index($0, name) { print $1; exit }'
}
# The icon of that name whose window says it is the process's
# (_NET_WM_PID): two builds' meters have the same name.
icon_of_pid() {  # window name, pid
  local id
  for id in $(panel_tree | awk -v name="\"$1\"" 'index($0, name) { print $1 }'); do
    if xprop -id "$id" _NET_WM_PID | grep -q "= $2\$"; then
      echo "$id"
      return
    fi
  done
}

# --- the figures

# CPU in ns and context switches: cpu_ns and switches (lib.sh).
# Clock ticks of CPU (utime + stime) the process has used, its ended
# threads included. The command name is cut off first: it may hold blanks.
cpu_ticks() {
  local stat
  stat=$(cat /proc/"$1"/stat)
  echo "${stat##*) }" | awk '{ printf "%.0f\n", $12 + $13 }'
}
threads() { ls /proc/"$1"/task | sort | tr '\n' ' '; }
memory() {  # RSS and PSS in KiB
  awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } END { print r, p }' \
    /proc/"$1"/smaps_rollup
}

# Measures one meter while the other is stopped. Prints one line of
# figures: seconds, CPU ns, ticks, switches, thread count, X server ns,
# damaged rectangles on the icon, RSS and PSS; and "changed threads" when
# threads came or went.
measure_one() {  # pid icon-window seconds other-pid...
  local pid=$1 icon=$2 seconds=$3
  shift 3
  kill -STOP "$@"
  # What the stopped meter had in flight is handled first.
  sleep 0.5
  "$watch" count "$seconds" "$icon" >"$work/damage.out" 2>"$work/damage.log" &
  local watcher=$!
  wait_for grep -q watching "$work/damage.out" || fail "damage_watch did not start"
  local start end t0 t1 k0 k1 s0 s1 x0 x1 th0 th1
  start=$(date +%s%N)
  t0=$(cpu_ns "$pid"); k0=$(cpu_ticks "$pid"); s0=$(switches "$pid")
  x0=$(cpu_ns "$xserver"); th0=$(threads "$pid")
  wait "$watcher" || fail "damage_watch failed"
  t1=$(cpu_ns "$pid"); k1=$(cpu_ticks "$pid"); s1=$(switches "$pid")
  x1=$(cpu_ns "$xserver"); th1=$(threads "$pid")
  end=$(date +%s%N)
  kill -CONT "$@"
  local rects
  rects=$(awk -v w="$icon" '$1 == w { print $2 }' "$work/damage.out")
  echo "$(((end - start))) $((t1 - t0)) $((k1 - k0)) $((s1 - s0))" \
    "$(echo $th1 | wc -w) $((x1 - x0)) ${rects:-0} $(memory "$pid")" \
    "$([ "$th0" = "$th1" ] && echo same || echo changed)"
}

# One line of figures from a meter's slices, one a line: the sums of time,
# CPU, ticks, switches, X server time and damage; the thread count, RSS
# and PSS of the last slice; "changed" when threads came or went in any.
sum_slices() {  # lines
  awk '
NF { for (i = 1; i <= 7; i++) if (i != 5) s[i] += $i
     th = $5; rss = $8; pss = $9; if ($10 == "changed") note = "changed" }
END { printf "%.0f %.0f %.0f %.0f %d %.0f %.0f %d %d %s\n",
        s[1], s[2], s[3], s[4], th, s[6], s[7], rss, pss,
        note == "" ? "same" : note }' <<<"$1"
}

report() {  # title deskbar-figures floor-figures
  awk -v title="$1" -v d="$2" -v f="$3" -v rate="$rate" -v hz="$(getconf CLK_TCK)" '
function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "n/a" }
BEGIN {
  split(d, D, " "); split(f, F, " ")
  for (i = 1; i <= 2; i++) {
    v = i == 1 ? d : f
    split(v, x, " ")
    sec[i] = x[1] / 1e9; upd[i] = sec[i] * rate
    us[i] = x[2] / 1e3 / upd[i]; stat[i] = x[3] * 1e6 / hz / upd[i]
    sw[i] = x[4] / upd[i]; th[i] = x[5]
    xus[i] = x[6] / 1e3 / upd[i]; rep[i] = x[7] / sec[i]
    rss[i] = x[8] / 1024; pss[i] = x[9] / 1024; note[i] = x[10]
  }
  printf "%s: each meter alone %.1f s, %d updates at %d Hz\n\n", title, sec[1], upd[1], rate
  printf "%-40s %14s %14s\n", "", "deskbar+meter", "floor"
  printf "%-40s %14.1f %14.1f\n", "CPU per update, us (schedstat)", us[1], us[2]
  printf "%-40s %14.1f %14.1f\n", "CPU per update, us (utime+stime)", stat[1], stat[2]
  printf "%-40s %14.1f %14.1f\n", "X server CPU per update, us (schedstat)", xus[1], xus[2]
  printf "%-40s %14.1f %14.1f\n", "meter + X server per update, us", us[1] + xus[1], us[2] + xus[2]
  printf "%-40s %14.2f %14.2f\n", "repaints per second (X DAMAGE)", rep[1], rep[2]
  printf "%-40s %14.2f %14.2f\n", "context switches per update", sw[1], sw[2]
  printf "%-40s %14d %14d\n", "threads", th[1], th[2]
  printf "%-40s %14.2f %14.2f\n", "RSS, MiB", rss[1], rss[2]
  printf "%-40s %14.2f %14.2f\n", "PSS, MiB", pss[1], pss[2]
  printf "\nratio deskbar+meter / floor, CPU per update: %s (schedstat), %s (utime+stime)\n", \
    ratio(us[1], us[2]), ratio(stat[1], stat[2])
  printf "ratio with the X server share: %s\n", ratio(us[1] + xus[1], us[2] + xus[2])
  printf "utime+stime counts in steps of %.1f us per update over this interval\n", \
    1e6 / hz / upd[1]
  if (note[1] == "changed" || note[2] == "changed")
    printf "note: threads came or went while measuring: the schedstat and switch figures miss theirs\n"
  printf "\n"
}'
}

run_regime() {  # title [in_fake]
  local title=$1
  shift
  start_meters "$@"
  echo "$title: warming up for ${warmup} s, then measuring each meter for ${measure} s"
  sleep "$warmup"
  kill -0 "$deskbar_pid" "$floor_pid" $other_pid 2>/dev/null \
    || fail "a meter has gone"
  local deskbar_icon floor_icon other_icon="" d f a=""
  deskbar_icon=$(icon_of_pid "Quillmoss Dud2002" "$deskbar_pid")
  floor_icon=$(icon_of "floor meter")
  if [ -n "$other_pid" ]; then
    other_icon=$(icon_of_pid "Quillmoss Dud2002" "$other_pid")
    [ -n "$other_icon" ] || fail "cannot find the other build's icon"
  fi
  [ -n "$deskbar_icon" ] || fail "cannot find the meter's icon"
  local slice seconds count
  # Slices of 2 s at least: each turn costs a pause and a watcher's start.
  count=$(awk -v m="$measure" -v n="$slices" \
    'BEGIN { if (m / n < 2) n = int(m / 2); print n < 1 ? 1 : n }')
  seconds=$(awk -v m="$measure" -v n="$count" 'BEGIN { print m / n }')
  d="" f=""
  for ((slice = 0; slice < count; slice++)); do
    d+="$(measure_one "$deskbar_pid" "$deskbar_icon" "$seconds" \
      "$floor_pid" $other_pid)"$'\n'
    f+="$(measure_one "$floor_pid" "$floor_icon" "$seconds" \
      "$deskbar_pid" $other_pid)"$'\n'
    if [ -n "$other_pid" ]; then
      a+="$(measure_one "$other_pid" "$other_icon" "$seconds" \
        "$deskbar_pid" "$floor_pid")"$'\n'
    fi
  done
  d=$(sum_slices "$d")
  f=$(sum_slices "$f")
  kill -0 "$deskbar_pid" "$floor_pid" $other_pid 2>/dev/null \
    || fail "a meter has gone"
  report "$title" "$d" "$f"
  [ -z "$other_pid" ] || report "$title, the build in $against" \
    "$(sum_slices "$a")" "$f"
  stop_meters
}

wants() { [[ ",$regimes," == *",$1,"* ]]; }

wants steady && run_regime "steady memory"
if ! wants still && ! wants changing; then
  :
elif [ ${#namespace[@]} -gt 0 ]; then
  # The fake file as it is before the flips: memory that does not move at
  # all, the case a meter that presents only what changed is built for.
  wants still && run_regime "memory held still" in_fake
  if wants changing; then
    flip_meminfo "$work/meminfo.b" "$work/meminfo.a" &
    flipper=$!
    pids+=($flipper)
    run_regime "memory changing at every tick" in_fake
    kill "$flipper" 2>/dev/null || true
  fi
else
  echo "memory held still and changing at every tick: skipped, no mount namespace can be made here (unshare -m needs root, unshare -r -m unprivileged user namespaces)"
fi
