#!/usr/bin/env bash
# What a window costs the docked meter's process in memory, and how soon
# it paints: docks the meter (build/bin/deskbar, then build/bin/QMApp) in
# trayer on a virtual X server of its own, reads the process's RSS, then
# opens the preferences window from the meter's menu and closes it again
# (WM_DELETE_WINDOW, as a close button does), several times:
#
# - RSS docked, with the window open, and after it has closed
#   (/proc/PID/smaps_rollup, after a settle of a second);
# - the time from the click on "Preferences" to the window's first paint,
#   as the X server reports it (bench/damage_watch, X DAMAGE), each time.
#
# - with --mappings, where the difference between docked and the last close
#   lies: the Rss of each mapping (by file, or [heap], [stack] and
#   [anon]) in /proc/PID/smaps, docked and after the last close, for those
#   that differ.
#
#   bench/window-memory.sh [--rounds N] [--build DIR] [--no-build] [--mappings]
#
# Defaults: 3 rounds, the build in build/.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

rounds=3
build="$root/build"
rebuild=1
mappings=0
title="Quillmoss Rovoreve 2002 Preferences"

while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=${2:?}; shift 2 ;;
    --build) build=$(realpath -m "${2:?}"); shift 2 ;;
    --no-build) rebuild=0; shift ;;
    --mappings) mappings=1; shift ;;
    *) usage ;;
  esac
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || usage

bench_require Xvfb trayer xwininfo xdotool
[ $rebuild -eq 0 ] || bench_build deskbar QMApp QMView damage_watch

bin="$build/bin"
watch="$build/bench/damage_watch"
bench_workdir
bench_isolate
start_xserver

rss() { awk '/^Rss:/ { print $2 }' /proc/"$1"/smaps_rollup; }

# Rss in KiB by what is mapped: a file's mappings together, anonymous ones
# apart from the heap and the stack.
rss_by_mapping() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anon]"; next }
    /^Rss:/ { rss[name] += $2 }
    END { for (n in rss) print n, rss[n] }' /proc/"$1"/smaps
}

start_trayer
wait_for xprop -root _NET_SUPPORTING_WM_CHECK || true

start_deskbar
timeout 30 "$bin/QMApp" >"$work/qmapp.log" 2>&1 || fail "QMApp failed"

icon_window() {
  xwininfo -root -tree | awk '/"Quillmoss Dud2002"/ { print $1; exit }'
}
window_named() {
  xwininfo -root -tree | awk -v t="\"$title\"" 'index($0, t) { print $1; exit }'
}
wait_for test -n "$(icon_window)" || true
wait_for bash -c "xwininfo -root -tree | grep -q '\"Quillmoss Dud2002\"'" \
  || fail "the meter was not docked"
icon=$(icon_window)

# The viewable top-level window that says it is a menu, if one is open.
open_menu() {
  local w
  for w in $(xwininfo -root -children | awk '/^ +0x/ { print $1 }'); do
    if xwininfo -id "$w" 2>/dev/null | grep -q IsViewable \
      && xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _MENU; then
      echo "$w"
      return
    fi
  done
}

sleep 3
docked=$(rss "$deskbar_pid")
rss_by_mapping "$deskbar_pid" >"$work/docked.maps"
printf "%-8s %16s %16s %16s %20s\n" round "docked RSS, KiB" "open RSS, KiB" \
  "closed RSS, KiB" "click to paint, ms"

for round in $(seq "$rounds"); do
  before=$(rss "$deskbar_pid")
  # The menu opens where the pointer is, on a right click of the bar; its
  # first item is "Preferences".
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  xdotool mousemove $((X + 4)) $((Y + 8)) click 3
  menu=""
  for _ in $(seq 100); do
    menu=$(open_menu)
    [ -n "$menu" ] && break
    sleep 0.05
  done
  [ -n "$menu" ] || fail "the meter's menu did not open"
  eval "$(xdotool getwindowgeometry --shell "$menu")"

  "$watch" first-paint "$title" 10 >"$work/paint.out" 2>"$work/paint.log" &
  watcher=$!
  wait_for grep -q watching "$work/paint.out" || fail "damage_watch did not start"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 8))
  clicked=$(date +%s%N)
  xdotool click 1
  wait "$watcher" || fail "the preferences window did not paint"
  read -r painted _ < <(tail -n 1 "$work/paint.out")
  sleep 1
  opened=$(rss "$deskbar_pid")

  prefs=$(window_named)
  [ -n "$prefs" ] || fail "the preferences window is not there"
  "$watch" close "$prefs"
  wait_for bash -c "! xwininfo -root -tree | grep -qF '\"$title\"'" \
    || fail "the preferences window did not close"
  sleep 1
  closed=$(rss "$deskbar_pid")
  awk -v r="$round" -v b="$before" -v o="$opened" -v c="$closed" \
    -v ms=$(((painted - clicked) / 1000)) \
    'BEGIN { printf "%-8d %16d %16d %16d %20.1f\n", r, b, o, c, ms / 1000 }'
done
echo
echo "docked at first: $docked KiB"
if [ $mappings -eq 1 ]; then
  rss_by_mapping "$deskbar_pid" >"$work/closed.maps"
  echo
  printf "%-48s %10s %10s %8s\n" mapping "docked" "closed" "KiB"
  awk '
    NR == FNR { docked[$1] = $2; names[$1] = 1; next }
    { closed[$1] = $2; names[$1] = 1 }
    END {
      for (n in names) {
        d = docked[n] + 0; c = closed[n] + 0
        if (d != c) printf "%-48s %10d %10d %+8d\n", n, d, c, c - d
      }
    }' "$work/docked.maps" "$work/closed.maps" | sort -k4,4gr
fi
