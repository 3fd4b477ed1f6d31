#!/bin/bash
# What a change of the meter's picture costs under a status notifier host:
# the deskbar service and waybar (on a headless sway) measured over the
# same interval in two regimes, memory that stays put and memory that moves
# the bar at every tick. The service reads a /proc/meminfo of the script's
# own, bound over the real one in a private mount namespace, that holds one
# of two values (8 GiB with 6 or with 2 GiB available) and changes every
# 250 ms in the moving regime. NewIcon signals, as a bus monitor counts
# them, say how many updates changed the picture.
#
#   bench/notifier-change-cost.sh [-s SECONDS] [-r ROUNDS] [-p PERF_DIR]
#                                 [BUILD_BIN_DIR...]
#
# Given several builds (an old commit's and the new one's, say), they take
# turns under the same sway and waybar, round after round, so that what the
# machine does meanwhile weighs on each alike. With -p, each build's moving
# phases are also recorded with perf into PERF_DIR (DWARF call graphs: the
# system's libraries keep no frame pointers), which costs the service CPU
# of its own: compare figures from runs without.
#
# Runs as root only (the mount namespace; sway then runs as a plain user
# made for it, qmbench-sway, from a copy of each build).
set -u
. "$(dirname "$0")/lib.sh"
seconds=30
rounds=1
perf_dir=""
while getopts "s:r:p:" option; do
  case $option in
    s) seconds=$OPTARG ;;
    r) rounds=$OPTARG ;;
    p) perf_dir=$(mkdir -p "$OPTARG" && cd "$OPTARG" && pwd) ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
builds=("$@")
[ ${#builds[@]} -eq 0 ] && builds=("$root/build/bin")
if [ "$(id -u)" -ne 0 ]; then
  echo "notifier-change-cost.sh: runs as root (a private mount namespace)" >&2
  exit 2
fi
bench_require sway waybar dbus-run-session dbus-monitor busctl
bench_workdir
meminfo_namespace
[ ${#namespace[@]} -gt 0 ] || fail "no mount namespace can be made here"
service=""

# A line a thread: its id, its name (spaces made _), CPU ns, times run.
per_thread() { for t in /proc/"$1"/task/*; do
  echo "${t##*/} $(tr ' ' _ <"$t"/comm) $(awk '{print $1, $3}' "$t"/schedstat)"; done; }
# Two pictures of /proc/meminfo of the same length: one write each.
meminfo() {  # meminfo AVAILABLE_KIB
  printf 'MemTotal:        8388608 kB\nMemFree:         %7d kB\nMemAvailable:    %7d kB\n' "$1" "$1"
  grep -vE '^(MemTotal|MemFree|MemAvailable):' /proc/meminfo
}
meminfo 6291456 >"$work/low"
meminfo 2097152 >"$work/high"
cp "$work/low" "$work/meminfo"
chmod 644 "$work/meminfo"

# --- waybar on a headless sway, as a plain user, from a copy of each build
start_sway "${builds[@]}" || fail "sway did not start"
waybar=$(session_pid waybar) || fail "no waybar to measure"

as_user dbus-monitor --session "type='signal',member='NewIcon'" >"$work/monitor" 2>/dev/null &
pids+=($!)

# start BUILD_INDEX: the service of that build, seeing the script's
# meminfo and nothing else changed. The item it shows is the one the first
# build's QMApp installed, which each service finds saved.
start() {
  local bin=${sway_bins[$1]} session_cmd
  session_command
  exec_with_meminfo "$work/meminfo" "${session_cmd[@]}" "$bin/deskbar" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 10 as_user "$bin/deskbar" --list
  [ -f "$work/installed" ] || { as_user "$bin/QMApp"; touch "$work/installed"; }
  service=$(pgrep -u "$user" -f "^$bin/deskbar$" | head -1)
  [ -n "$service" ] || fail "build $1: no service to measure"
  pids+=($service)
}
stop() {
  as_user "${sway_bins[$1]}/deskbar" --quit >/dev/null 2>&1
  for _ in $(seq 200); do kill -0 "$service" 2>/dev/null || break; sleep 0.05; done
  # Gone: not ours to signal on exit, its pid may be another's by then.
  local kept=() pid
  for pid in "${pids[@]}"; do [ "$pid" = "$service" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
  service=""
}

regime() {  # regime BUILD_INDEX NAME MOVING
  local build=$1 name=$2 moving=$3 flipper="" recorder=""
  if [ "$moving" -eq 1 ]; then
    flip_meminfo "$work/high" "$work/low" &
    flipper=$!
  else
    cat "$work/low" 1<>"$work/meminfo"
  fi
  sleep 2
  local n0 c0 s0 w0 t0 n1 c1 s1 w1 t1
  if [ "$moving" -eq 1 ] && [ -n "$perf_dir" ]; then
    perf record -q -F 5000 --call-graph dwarf,16384 -p "$service" -o "$perf_dir/build$build.$(date +%s).data" \
      -- sleep "$seconds" >/dev/null 2>&1 &
    recorder=$!
  fi
  per_thread "$service" >"$work/threads0"
  n0=$(grep -c 'member=NewIcon' "$work/monitor")
  c0=$(cpu_ns "$service"); s0=$(switches "$service"); w0=$(cpu_ns_all "$waybar")
  t0=$(date +%s%N)
  sleep "$seconds"
  n1=$(grep -c 'member=NewIcon' "$work/monitor")
  c1=$(cpu_ns "$service"); s1=$(switches "$service"); w1=$(cpu_ns_all "$waybar")
  t1=$(date +%s%N)
  per_thread "$service" >"$work/threads1"
  [ -n "$flipper" ] && kill "$flipper" && wait "$flipper" 2>/dev/null
  [ -n "$recorder" ] && wait "$recorder" 2>/dev/null
  awk -v name="build$build $name" -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v w=$((w1 - w0)) \
    -v n=$((n1 - n0)) -v t=$((t1 - t0)) 'BEGIN {
      ticks = t / 250000000
      printf "%-15s service %6.1f us CPU/update %5.2f switches/update  waybar %7.1f us CPU/update  %4d NewIcon in %d updates\n",
        name, c / ticks / 1000, s / ticks, w / ticks / 1000, n, ticks }'
  # Where the service's time goes, thread by thread (by name): CPU and
  # the times the thread was run.
  # Threads that came meanwhile count from nothing; those that went, not.
  awk -v t=$((t1 - t0)) 'NR == FNR { cpu[$1] = $3; ran[$1] = $4; next } {
    used[$2] += $3 - cpu[$1]; runs[$2] += $4 - ran[$1] } END { for (n in used) if (used[n] > 0)
      printf "    %-16s %7.1f us/update %5.2f runs/update\n", n,
        used[n] / (t / 250000000) / 1000, runs[n] / (t / 250000000) }' "$work/threads0" "$work/threads1"
  echo "$build $name $((c1 - c0)) $((w1 - w0)) $((n1 - n0)) $((t1 - t0))" >>"$work/raw"
}

for round in $(seq "$rounds"); do
  for i in "${!builds[@]}"; do
    echo "round $round, build$i: ${builds[$i]}"
    start "$i"
    sleep 3   # settle: fonts, first frames, the host reading the menu
    regime "$i" steady 0
    regime "$i" moving 1
    stop "$i"
  done
done
# Per change: what the moving regime costs beyond the steady one, shared
# out over the changes it brought; each round's pair of phases apart.
awk '{ key = $1 " " $2; if ($2 == "steady") { sc = $3; sw = $4; st = $6; next }
  ticks = $6 / 250000000
  steadyService = sc / (st / 250000000); steadyHost = sw / (st / 250000000)
  if ($5 > 0) {
    change = ($3 - steadyService * (ticks - $5)) / $5
    printf "build%s per change: service %.1f us (unchanged update %.1f us, %.2f times), waybar %.1f us more than an unchanged update\n",
      $1, change / 1000, steadyService / 1000, change / steadyService,
      ($4 - steadyHost * ticks) / $5 / 1000
  } }' "$work/raw"

stop_sway
