#!/usr/bin/env bash
# The tray host's figures, measured on this machine: how long a start takes
# to restore 1600 items, how long an honest `deskbar --list` takes while 20
# clients send a byte a second, the service's memory after 30,000 failed
# AddItems, and how long a client that reads each reply to the end of the
# connection waits per request. Each runs a real service on a private runtime and config
# directory, without a display.
#
#   bench/deskbar-figures.sh [BUILD_DIR]     (default: build-bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j6 --target deskbar deskbar_load QMApp QMView \
  TestItem NullItem >/dev/null

scratch=$(mktemp -d)
service=
cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -m 700 "$scratch/run"
export XDG_RUNTIME_DIR=$scratch/run XDG_CONFIG_HOME=$scratch/config
unset DISPLAY
deskbar=$build/bin/deskbar
load=$build/bench/deskbar_load

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }

start() {
  "$deskbar" 2>>"$scratch/err" >/dev/null &
  service=$!
  for _ in $(seq 200); do
    "$deskbar" --list >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "the service did not start: $(tail -3 "$scratch/err")" >&2
  exit 1
}
stop() {
  "$deskbar" --quit >/dev/null
  wait "$service" || true
  service=
}

# 1. Restore.
"$load" items "$scratch/config/deskbar" 1600 "$build/tests/addons/TestItem"
t0=$(now)
start
until [ "$("$deskbar" --list | wc -l)" -ge 1600 ]; do sleep 0.05; done
t1=$(now)
echo "restore of 1600 items: $(ms "$t0" "$t1") ms to a full --list"
stop
rm -rf "$scratch/config"

# 2. An honest --list among 20 slow clients.
start
"$build/bin/QMApp" >/dev/null 2>&1
"$load" slow 20 12 &
slow=$!
sleep 2
worst=0
total=0
for _ in $(seq 10); do
  t0=$(now)
  "$deskbar" --list >/dev/null
  t1=$(now)
  took=$(ms "$t0" "$t1")
  total=$((total + took))
  [ "$took" -gt "$worst" ] && worst=$took
  sleep 0.5
done
echo "--list with 20 slow clients: mean $((total / 10)) ms, worst $worst ms"
wait "$slow"

# 3. Memory after failed AddItems.
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$service/status"; }
"$load" add 1000 "$build/tests/addons/NullItem" >/dev/null
before=$(rss)
"$load" add 30000 "$build/tests/addons/NullItem"
after=$(rss)
echo "RSS after 1,000 failed AddItems: $before kB; after 30,000 more: $after kB"

# 4. A client that reads each reply to the end of the connection.
echo "20 requests read to the end: $("$load" eof 20)"
stop
