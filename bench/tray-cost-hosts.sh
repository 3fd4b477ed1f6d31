#!/bin/bash
# What the docked meter costs in the deskbar process, shown by an X11 tray
# (trayer on Xvfb, XEmbed) and by waybar on a headless sway (a status
# notifier item): CPU time per update and RSS, read from /proc over a
# measured interval after the meter has settled; under waybar also what
# waybar pays per NewIcon, in steady memory and with memory that changes
# the bar at every tick (see below).
#
#   bench/tray-cost-hosts.sh [BUILD_BIN_DIR] [SECONDS]
#
# Sway refuses to run as root: as root the sway case runs as a plain user
# made for it (qmbench-sway), from a copy of the build.
set -u
. "$(dirname "$0")/lib.sh"
bin=${1:-$root/build/bin}
seconds=${2:-20}
bench_workdir

rss_kib() { awk '/VmRSS/ {print $2}' /proc/"$1"/status; }

# measure NAME PID
measure() {
  local name=$1 pid=$2
  sleep 3   # settle: fonts, first frames, the host reading the menu
  local c0 s0 c1 s1 t0 t1
  per_thread() { for t in /proc/"$pid"/task/*; do
    echo "$(cat "$t"/comm) $(awk '{print $1}' "$t"/schedstat)"; done; }
  per_thread >"$work/threads0"
  c0=$(cpu_ns "$pid"); s0=$(switches "$pid"); t0=$(date +%s%N)
  sleep "$seconds"
  c1=$(cpu_ns "$pid"); s1=$(switches "$pid"); t1=$(date +%s%N)
  per_thread >"$work/threads1"
  awk -v name="$name" -v c=$((c1 - c0)) -v s=$((s1 - s0)) -v t=$((t1 - t0)) \
    -v rss="$(rss_kib "$pid")" 'BEGIN {
      ticks = t / 250000000
      printf "%-28s %7.1f us CPU/update  %5.2f switches/update  RSS %6.0f KiB  (%d updates)\n",
        name, c / ticks / 1000, s / ticks, rss, ticks }'
  # Where the time goes, thread by thread (by name).
  paste "$work/threads0" "$work/threads1" | awk -v t=$((t1 - t0)) '{
    used[$1] += $4 - $2 } END { for (n in used) if (used[n] > 0)
      printf "    %-16s %7.1f us/update\n", n, used[n] / (t / 250000000) / 1000 }'
}

# What the host pays: waybar's CPU over an interval of the service's
# updates, and per NewIcon the bus carried to it meanwhile (from
# dbus-monitor's timestamps), beside the service's CPU per change.
host_share() {  # name service-pid
  local name=$1 service=$2 host w0 w1 c0 c1 t0 t1
  if ! host=$(session_pid waybar); then
    echo "$name: no waybar to measure"
    return
  fi
  as_user timeout $((seconds + 3)) dbus-monitor --session --profile \
    "type='signal',member='NewIcon'" >"$work/newicon.log" 2>/dev/null &
  local monitor=$!
  sleep 1
  w0=$(cpu_ns_all "$host"); c0=$(cpu_ns "$service"); t0=$(date +%s%N)
  sleep "$seconds"
  w1=$(cpu_ns_all "$host"); c1=$(cpu_ns "$service"); t1=$(date +%s%N)
  wait "$monitor" 2>/dev/null
  local changes
  changes=$(awk -v t0="$t0" -v t1="$t1" '$1 == "sig" && $2 * 1e9 >= t0 \
    && $2 * 1e9 < t1 { n++ } END { print n + 0 }' "$work/newicon.log")
  awk -v name="$name" -v w=$((w1 - w0)) -v c=$((c1 - c0)) -v t=$((t1 - t0)) \
    -v n="$changes" 'BEGIN {
      ticks = t / 250000000
      printf "%-28s %5d NewIcon in %d updates; waybar %7.1f us/update", name, n, ticks, w / ticks / 1000
      if (n > 0)
        printf ", %7.1f us per change; service %7.1f us per change", w / n / 1000, c / n / 1000
      printf "\n" }'
}

has_listed_item() { [ -n "$(as_user "$home/bin/deskbar" --list 2>/dev/null)" ]; }

# --- XEmbed: trayer on Xvfb ---
start_xserver
mkdir -m 700 "$work/x11-run"
(
  export XDG_RUNTIME_DIR="$work/x11-run" XDG_CONFIG_HOME="$work/x11-config"
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  echo $! >"$work/trayer.pid"
  wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK || true
  start_deskbar
  "$bin/QMApp"
  measure "XEmbed (trayer)" "$deskbar_pid"
  "$bin/deskbar" --list | sed 's/^/  listed: /'
  "$bin/deskbar" --quit
  kill "$(cat "$work/trayer.pid")"
)

# --- Status notifier item: waybar on a headless sway ---
start_sway
as_user "$home/bin/deskbar" >/dev/null 2>&1 &
wait_for 10 as_user "$home/bin/deskbar" --list
as_user "$home/bin/QMApp"
pid=$(pgrep -u "$user" -f "^$home/bin/deskbar$" | head -1)
measure "Status notifier (waybar)" "$pid"
as_user "$home/bin/deskbar" --list | sed 's/^/  listed: /'
host_share "  waybar, steady memory" "$pid"

# --- The same with memory that changes the bar at every tick: the service
# reads a fake /proc/meminfo, bound over the real one in a mount namespace
# of its own, whose MemAvailable flips between a quarter and three
# quarters of MemTotal every 250 ms. As root the namespace is made before
# the service drops to its user; as another user it takes a user namespace
# (unshare -r -m), where the kernel allows unprivileged ones, and is
# skipped where it does not.
meminfo_namespace
if [ ${#namespace[@]} -gt 0 ]; then
  as_user "$home/bin/deskbar" --quit
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fake_meminfo 25 >"$work/meminfo.a"
  fake_meminfo 75 >"$work/meminfo.b"
  cp "$work/meminfo.a" "$work/meminfo"
  chmod 644 "$work/meminfo"
  flip_meminfo "$work/meminfo.b" "$work/meminfo.a" &
  flipper=$!
  pids+=($flipper)
  # The service comes back with the item it saved.
  session_command
  exec_with_meminfo "$work/meminfo" "${session_cmd[@]}" "$home/bin/deskbar" >/dev/null 2>&1 &
  wait_for 10 has_listed_item
  pid=$(pgrep -u "$user" -f "^$home/bin/deskbar$" | head -1)
  measure "Status notifier, changing" "$pid"
  host_share "  waybar, memory changing" "$pid"
  kill "$flipper" 2>/dev/null
else
  echo "Status notifier, changing: skipped, no mount namespace can be made here"
fi
stop_sway
