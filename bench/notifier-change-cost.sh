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
#   bench/notifier-change-cost.sh [BUILD_BIN_DIR] [SECONDS]
#
# Runs as root only (the mount namespace; sway then runs as a plain user
# made for it, qmbench-sway, from a copy of the build).
set -u
. "$(dirname "$0")/lib.sh"
bin=${1:-$root/build/bin}
seconds=${2:-30}
if [ "$(id -u)" -ne 0 ]; then
  echo "notifier-change-cost.sh: runs as root (a private mount namespace)" >&2
  exit 2
fi
bench_workdir

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {print s + 0}'; }
# Clock ticks turned to ns, threads that have ended included: waybar's
# come and go, so their schedstat alone would lose time.
hz=$(getconf CLK_TCK)
cpu_ns_all() { awk -v hz="$hz" '{ sub(/.*\) /, ""); printf "%d\n", ($12 + $13) * 1e9 / hz }' /proc/"$1"/stat; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null \
  | awk '/ctxt_switches/ {s += $2} END {print s + 0}'; }

# Two pictures of /proc/meminfo of the same length: one write each.
meminfo() {  # meminfo AVAILABLE_KIB
  printf 'MemTotal:        8388608 kB\nMemFree:         %7d kB\nMemAvailable:    %7d kB\n' "$1" "$1"
  grep -vE '^(MemTotal|MemFree|MemAvailable):' /proc/meminfo
}
meminfo 6291456 >"$work/low"
meminfo 2097152 >"$work/high"
cp "$work/low" "$work/meminfo"
chmod 644 "$work/meminfo"

# --- waybar on a headless sway, as a plain user ---
start_sway || { echo "sway did not start" >&2; exit 1; }

# The service sees the script's meminfo, nothing else changes for it.
unshare -m --propagation private sh -c "mount --bind '$work/meminfo' /proc/meminfo \
  && exec runuser -u '$user' -- env -i PATH=/usr/bin:/bin HOME='$home' \
  XDG_RUNTIME_DIR='$home/run' XDG_CONFIG_HOME='$home/config' NO_AT_BRIDGE=1 \
  $(session_env | tr '\n' ' ') '$home/bin/deskbar'" >/dev/null 2>&1 &
pids+=($!)
wait_for 10 as_user "$home/bin/deskbar" --list
as_user "$home/bin/QMApp"
sleep 3   # settle: fonts, first frames, the host reading the menu
service=$(pgrep -u "$user" -f "^$home/bin/deskbar$" | head -1)
waybar=$(pgrep -u "$user" -x waybar | head -1)
if [ -z "$service" ] || [ -z "$waybar" ]; then
  echo "no service or no waybar to measure" >&2
  exit 1
fi

as_user dbus-monitor --session "type='signal',member='NewIcon'" >"$work/monitor" 2>/dev/null &
pids+=($!)
sleep 0.5

regime() {  # regime NAME MOVING
  local name=$1 moving=$2 flipper=""
  if [ "$moving" -eq 1 ]; then
    ( side=high; while :; do
        dd if="$work/$side" of="$work/meminfo" conv=notrunc bs=4096 status=none
        [ $side = high ] && side=low || side=high
        sleep 0.25
      done ) &
    flipper=$!
  else
    dd if="$work/low" of="$work/meminfo" conv=notrunc bs=4096 status=none
  fi
  sleep 2
  local n0 c0 s0 w0 t0 n1 c1 s1 w1 t1
  n0=$(grep -c 'member=NewIcon' "$work/monitor")
  c0=$(cpu_ns "$service"); s0=$(switches "$service"); w0=$(cpu_ns_all "$waybar")
  t0=$(date +%s%N)
  sleep "$seconds"
  n1=$(grep -c 'member=NewIcon' "$work/monitor")
  c1=$(cpu_ns "$service"); s1=$(switches "$service"); w1=$(cpu_ns_all "$waybar")
  t1=$(date +%s%N)
  [ -n "$flipper" ] && kill "$flipper" && wait "$flipper" 2>/dev/null
  awk -v name="$name" -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v w=$((w1 - w0)) \
    -v n=$((n1 - n0)) -v t=$((t1 - t0)) 'BEGIN {
      ticks = t / 250000000
      printf "%-8s service %6.1f us CPU/update %5.2f switches/update  waybar %7.1f us CPU/update  %4d NewIcon in %d updates\n",
        name, c / ticks / 1000, s / ticks, w / ticks / 1000, n, ticks }' | tee -a "$work/figures"
  echo "$name $((c1 - c0)) $((w1 - w0)) $((n1 - n0)) $((t1 - t0))" >>"$work/raw"
}
regime steady 0
regime moving 1
# Per change: what the moving regime costs beyond the steady one, shared
# out over the changes it brought.
awk '{ c[$1] = $2; w[$1] = $3; n[$1] = $4; t[$1] = $5 } END {
  ticks = t["moving"] / 250000000
  steadyService = c["steady"] / (t["steady"] / 250000000)
  steadyHost = w["steady"] / (t["steady"] / 250000000)
  if (n["moving"] > 0) {
    printf "per change: service %.1f us (unchanged update %.1f us), waybar %.1f us more than an unchanged update\n",
      (c["moving"] - steadyService * (ticks - n["moving"])) / n["moving"] / 1000,
      steadyService / 1000,
      (w["moving"] - steadyHost * ticks) / n["moving"] / 1000
  } }' "$work/raw"

stop_sway
