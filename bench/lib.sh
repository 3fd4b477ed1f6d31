# The start-up the bench scripts share, sourced by them (bash, after their
# own `set` line): the build found and brought up to date, a work directory
# that goes however the script ends, a virtual X server of the script's
# own, the service started and waited for, and a headless sway with
# waybar on a session bus of its own; a fake /proc/meminfo for the
# meters to read.
#
# Sets root (the source tree) and bench_name (the script's file name, the
# prefix of what it says on stderr). What a script adds to pids is
# stopped (SIGCONT first, for one that was stopped), killed and waited
# for on exit.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_name=$(basename "$0")
pids=()
# The services start_deskbar started, each with its build and its
# session's runtime directory: those still running are asked to quit on
# exit.
deskbar_pids=()
deskbar_bins=()
deskbar_runs=()

# Prints the script's synopsis (its comment lines from the one that starts
# "#   bench" to the next empty one) and exits 2.
usage() {
  sed -n '/^#   bench/,/^#$/p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

# Fails unless every program is on PATH.
bench_require() {  # PROGRAM...
  local program
  for program in "$@"; do
    if ! command -v "$program" >/dev/null; then
      echo "$bench_name: $program is missing (scripts/install-deps.sh)" >&2
      exit 1
    fi
  done
}

# Brings the targets of the build in $build up to date. A build directory
# configured before keeps its generator and build type.
bench_build() {  # TARGET...
  local options=(-DBUILD_BENCHMARKS=ON)
  [ -f "$build/CMakeCache.txt" ] \
    || options+=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target "$@" >/dev/null
}

# Fails unless every file is there.
bench_require_built() {  # FILE...
  local program
  for program in "$@"; do
    if [ ! -e "$program" ]; then
      echo "$bench_name: $program is not built" >&2
      exit 1
    fi
  done
}

bench_cleanup() {
  local pid i
  for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
  # The services of isolated sessions (start_deskbar), asked to go first
  # so that they save as they would on a desktop's end.
  for i in "${!deskbar_pids[@]}"; do
    kill -0 "${deskbar_pids[$i]}" 2>/dev/null || continue
    XDG_RUNTIME_DIR=${deskbar_runs[$i]} \
      timeout 10 "${deskbar_bins[$i]}/deskbar" --quit >/dev/null 2>&1 || true
  done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${work:-}" ]; then rm -rf "$work"; fi
}

# A directory of the run's own, $work, removed on exit with the processes
# in pids.
bench_workdir() {
  work=$(mktemp -d)
  trap bench_cleanup EXIT
}

# The run off the caller's session: runtime and configuration directories
# in $work, no session bus, Wayland display or display choice of the
# caller's.
bench_isolate() {
  mkdir -m 0700 "$work/run"
  export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
  unset QM_DISPLAY DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
}

# Another session beside bench_isolate's, for a second service on the same
# display: prints its runtime directory, $work/run.NAME, for the caller to
# set as XDG_RUNTIME_DIR around what it starts there (start_deskbar too).
bench_session() {  # NAME
  mkdir -m 0700 "$work/run.$1"
  echo "$work/run.$1"
}

# Says what went wrong, with the end of each log in $work, and exits.
fail() {  # MESSAGE...
  echo "$bench_name: $*" >&2
  local log
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")"; tail -n 20 "$log"; } >&2
  done
  exit 1
}

# Polls a command until it succeeds, for up to SECONDS (20 if not given);
# fails when time ran out.
wait_for() {  # [SECONDS] COMMAND...
  local limit=20
  if [[ "$1" =~ ^[0-9]+$ ]]; then
    limit=$1
    shift
  fi
  local tries=$((limit * 20))
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.05
  done
}

# An Xvfb of the run's own, on a display number the server picks and
# reports through -displayfd (read through a FIFO, so that reading waits
# exactly until it is ready or has failed). Exports DISPLAY; $xserver is
# its pid.
start_xserver() {
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$work/displayfd" 2>"$work/xvfb.log" &
  xserver=$!
  pids+=($xserver)
  local number=""
  read -r -t 30 number <"$work/displayfd" || true
  [ -n "$number" ] || fail "Xvfb did not start"
  export DISPLAY=":$number"
}

# Trayer along the top of the X server, as the panel the meters dock in.
start_trayer() {
  trayer --edge top --align center --widthtype request --height 24 \
    --transparent false --tint 0x000000 --SetDockType true \
    >"$work/trayer.log" 2>&1 &
  pids+=($!)
}

# The service from $bin in the session of XDG_RUNTIME_DIR, run through the
# command given (none, or one that execs it, so that $deskbar_pid is the
# service's), waited for until it lists its items. Its log is
# deskbar.log, or deskbar.NAME.log in a session of bench_session's.
start_deskbar() {  # [COMMAND...]
  local log=deskbar
  case $XDG_RUNTIME_DIR in "$work"/run.*) log+=.${XDG_RUNTIME_DIR##*/run.} ;; esac
  "$@" "$bin/deskbar" >"$work/$log.log" 2>&1 &
  deskbar_pid=$!
  pids+=($deskbar_pid)
  deskbar_pids+=("$deskbar_pid")
  deskbar_bins+=("$bin")
  deskbar_runs+=("$XDG_RUNTIME_DIR")
  wait_for timeout 5 "$bin/deskbar" --list || fail "deskbar did not start"
}

# Waybar on a headless sway, with a session bus of its own, in
# $home=$work/sway from a copy of the build in $bin (the service and the
# meter run from $home/bin), or of each build directory given (in
# $home/bin0, $home/bin1, ..., in their order); $sway_bins lists the
# copies. Sway refuses to run as root: as root it runs as a plain user made
# for it, $user (qmbench-sway), and $run is what runs a command as that
# user. as_user runs a command in the session; session_env prints its
# variables. False when sway did not start; $sway is its session's pid.
start_sway() {  # [BUILD_BIN_DIR...]
  user=$(id -un)
  run=()
  home="$work/sway"
  mkdir -p "$home/run" "$home/config"
  sway_bins=()
  if [ $# -eq 0 ]; then
    sway_bins=("$home/bin")
    set -- "$bin"
  else
    local i
    for ((i = 0; i < $#; i++)); do sway_bins+=("$home/bin$i"); done
  fi
  local from to
  for to in "${sway_bins[@]}"; do
    from=$1
    shift
    mkdir -p "$to"
    cp "$from"/{deskbar,QMApp,QMView,libbe.so,libbe_fonts.so,libbe_png.so,libbe_statusnotifier.so} "$to/" \
      || fail "cannot copy the build in $from"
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
  if [ "$(id -u)" -eq 0 ]; then
    user=qmbench-sway
    id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    chmod 711 "$work"
    chown -R "$user": "$home"
    run=(runuser -u "$user" --)
  fi
  chmod 700 "$home" "$home/run"
  "${run[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" NO_AT_BRIDGE=1 \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    dbus-run-session -- sway -c "$home/sway.conf" >/dev/null 2>&1 &
  sway=$!
  pids+=($sway)
  wait_for 20 test -f "$home/env" || return 1
  wait_for 20 as_user busctl --user get-property org.kde.StatusNotifierWatcher \
    /StatusNotifierWatcher org.kde.StatusNotifierWatcher IsStatusNotifierHostRegistered
  return 0
}

session_env() {
  grep -E '^(DBUS_SESSION_BUS_ADDRESS|DISPLAY|WAYLAND_DISPLAY|SWAYSOCK)=' "$home/env"
}

# What as_user runs a command through, into the array session_cmd: for a
# command that something must start first (a namespace, say, that then
# execs it).
session_command() {
  session_cmd=("${run[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run"
    XDG_CONFIG_HOME="$home/config" NO_AT_BRIDGE=1)
  local line
  while IFS= read -r line; do session_cmd+=("$line"); done < <(session_env 2>/dev/null)
}

as_user() {  # COMMAND...
  local session_cmd
  session_command
  "${session_cmd[@]}" "$@"
}

# The pid of this session's process of that name (waybar, say): another
# run may have a session of the same user at once. False when there is
# none.
session_pid() {  # NAME
  local pid
  for pid in $(pgrep -u "$user" -x "$1"); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$home/run"; then
      echo "$pid"
      return 0
    fi
  done
  return 1
}

# The service asked to quit, then sway, whose end ends its bus and its
# clients; waited for (10 s at most) before the rest is cleared.
stop_sway() {
  as_user "${sway_bins[0]}/deskbar" --quit >/dev/null 2>&1
  as_user swaymsg exit >/dev/null 2>&1
  for _ in $(seq 200); do kill -0 "$sway" 2>/dev/null || break; sleep 0.05; done
}

# --- a fake /proc/meminfo

# The real /proc/meminfo but for MemAvailable, that share of MemTotal, in a
# field of one width whatever the share: two versions of it are of one
# length, so that writing one over the other in place never leaves a tail
# of the longer behind.
fake_meminfo() {  # share-of-total-in-percent
  awk -v share="$1" '
    /^MemTotal:/ { total = $2 }
    { lines[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++) {
        if (lines[i] ~ /^MemAvailable:/)
          printf "MemAvailable:   %12d kB\n", total * share / 100
        else
          print lines[i]
      }
    }' /proc/meminfo
}

# Sets namespace to what makes a mount namespace where a fake file can lie
# over /proc/meminfo: unshare -m as root, unshare -r -m where the kernel
# lets a plain user have a user namespace (a meter then runs as root of
# that namespace); empty where neither works.
meminfo_namespace() {
  namespace=()
  if unshare -m true 2>/dev/null; then
    namespace=(unshare -m --propagation private)
  elif unshare -r -m true 2>/dev/null; then
    namespace=(unshare -r -m --propagation private)
  fi
}

# Becomes the command, in a namespace of meminfo_namespace's with FILE
# bound over /proc/meminfo. Run in the background, where exec makes the
# function's subshell the namespace and then the command: its pid is the
# command's.
exec_with_meminfo() {  # FILE COMMAND...
  local file=$1
  shift
  exec "${namespace[@]}" sh -c 'mount --bind "$0" /proc/meminfo && exec "$@"' "$file" "$@"
}

# Writes the files given over $work/meminfo in turn, one every 250 ms (not
# in step with the meters' ticks), until killed; in the background.
# In place (<>, no truncation): a reader never finds it empty.
flip_meminfo() {  # FILE...
  local file
  while :; do
    for file in "$@"; do
      cat "$file" 1<>"$work/meminfo"
      sleep 0.25
    done
  done
}

# --- what a process has used

# Sums are printed with %.0f: awk prints one past 2^31 as 2.14748e+09
# (and clamps it under %d), losing digits that shell arithmetic then
# refuses or takes as a figure.
# CPU nanoseconds of the live threads of a process.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%.0f\n", s}'; }
# Clock ticks turned to ns, threads that have ended included: a host's
# threads come and go, so their schedstat alone would lose time (or, for
# one that ended meanwhile, give less than before).
cpu_ns_all() { awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.0f\n", ($12 + $13) * 1e9 / hz }' /proc/"$1"/stat; }
# Context switches of the live threads, voluntary and not.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null \
  | awk '/ctxt_switches/ {s += $2} END {printf "%.0f\n", s}'; }
