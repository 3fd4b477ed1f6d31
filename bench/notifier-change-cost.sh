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
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=30
rounds=1
perf_dir=""
while getopts "s:r:p:" option; do
  case $option in
    s) seconds=$OPTARG ;;
    r) rounds=$OPTARG ;;
    p) perf_dir=$(mkdir -p "$OPTARG" && cd "$OPTARG" && pwd) ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
builds=("$@")
[ ${#builds[@]} -eq 0 ] && builds=("$root/build/bin")
if [ "$(id -u)" -ne 0 ]; then
  echo "notifier-change-cost.sh: runs as root (a private mount namespace)" >&2
  exit 2
fi
work=$(mktemp -d)
pids=()
service=""
user=qmbench-sway
home="$work/sway"

cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {print s + 0}'; }
# Clock ticks turned to ns, threads that have ended included: waybar's
# come and go, so their schedstat alone would lose time.
hz=$(getconf CLK_TCK)
cpu_ns_all() { awk -v hz="$hz" '{ sub(/.*\) /, ""); printf "%d\n", ($12 + $13) * 1e9 / hz }' /proc/"$1"/stat; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null \
  | awk '/ctxt_switches/ {s += $2} END {print s + 0}'; }
# A line a thread: its id, its name (spaces made _), CPU ns, times run.
per_thread() { for t in /proc/"$1"/task/*; do
  echo "${t##*/} $(tr ' ' _ <"$t"/comm) $(awk '{print $1, $3}' "$t"/schedstat)"; done; }
wait_for() {  # wait_for SECONDS COMMAND...
  local limit=$1; shift
  for _ in $(seq $((limit * 20))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}
# A process of this run's session alone: other runs may use the same user.
ours() {  # ours NAME
  local p
  for p in $(pgrep -u "$user" -x "$1"); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$home/run" \
      && { echo "$p"; return 0; }
  done
  return 1
}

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
mkdir -p "$home/run" "$home/config"
for i in "${!builds[@]}"; do
  mkdir -p "$home/bin$i"
  cp "${builds[$i]}"/{deskbar,QMApp,QMView,libbe.so,libbe_fonts.so,libbe_png.so,libbe_statusnotifier.so} \
    "$home/bin$i/" || exit 1
done
cat >"$home/waybar.json" <<'JSON'
{"layer": "top", "height": 30, "modules-right": ["tray"], "tray": {"icon-size": 16}}
JSON
cat >"$home/sway.conf" <<CONF
output HEADLESS-1 resolution 640x480
xwayland enable
exec waybar -c $home/waybar.json
exec env > $home/env.part && mv $home/env.part $home/env
CONF
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
chmod 711 "$work"
chown -R "$user": "$home"
chmod 700 "$home" "$home/run"
session_env() { grep -E '^(DBUS_SESSION_BUS_ADDRESS|DISPLAY|WAYLAND_DISPLAY|SWAYSOCK)=' "$home/env"; }
as_user() { runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" \
  XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" NO_AT_BRIDGE=1 \
  $(session_env 2>/dev/null) "$@"; }
runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" \
  NO_AT_BRIDGE=1 WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  dbus-run-session -- sway -c "$home/sway.conf" >/dev/null 2>&1 &
pids+=($!)
wait_for 20 test -f "$home/env" || { echo "sway did not start" >&2; exit 1; }
wait_for 20 as_user busctl --user get-property org.kde.StatusNotifierWatcher \
  /StatusNotifierWatcher org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered
waybar=$(ours waybar) || { echo "no waybar to measure" >&2; exit 1; }

as_user dbus-monitor --session "type='signal',member='NewIcon'" >"$work/monitor" 2>/dev/null &
pids+=($!)

# start BUILD_INDEX: the service of that build, seeing the script's
# meminfo and nothing else changed. The item it shows is the one the first
# build's QMApp installed, which each service finds saved.
start() {
  local bin="$home/bin$1"
  unshare -m --propagation private sh -c "mount --bind '$work/meminfo' /proc/meminfo \
    && exec runuser -u '$user' -- env -i PATH=/usr/bin:/bin HOME='$home' \
    XDG_RUNTIME_DIR='$home/run' XDG_CONFIG_HOME='$home/config' NO_AT_BRIDGE=1 \
    $(session_env | tr '\n' ' ') '$bin/deskbar'" >/dev/null 2>&1 &
  wait_for 10 as_user "$bin/deskbar" --list
  [ -f "$work/installed" ] || { as_user "$bin/QMApp"; touch "$work/installed"; }
  service=$(pgrep -u "$user" -f "^$bin/deskbar$" | head -1)
  [ -n "$service" ] || { echo "build $1: no service to measure" >&2; exit 1; }
}
stop() {
  as_user "$home/bin$1/deskbar" --quit >/dev/null 2>&1
  for _ in $(seq 200); do kill -0 "$service" 2>/dev/null || break; sleep 0.05; done
  service=""
}

regime() {  # regime BUILD_INDEX NAME MOVING
  local build=$1 name=$2 moving=$3 flipper="" recorder=""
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

as_user swaymsg exit >/dev/null 2>&1
for _ in $(seq 200); do kill -0 "${pids[0]}" 2>/dev/null || break; sleep 0.05; done
