# Helpers that the install and package tests share. Every wait is bounded.

item="Quillmoss Dud2002"

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.05
  done
}

# The files of a tree as installed-files.txt lists them.
list_tree() {  # ROOT
  (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | sort |
    while read -r f; do
      if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f"; fi
    done)
}

expected_files() { grep -v '^#' "$here/installed-files.txt" | sort; }

# A session of its own: runtime and config directories, no display.
new_session() {  # DIR
  mkdir -p "$1/run" "$1/config" "$1/home"
  chmod 700 "$1/run"
  export XDG_RUNTIME_DIR="$1/run" XDG_CONFIG_HOME="$1/config" HOME="$1/home"
  export QM_DISPLAY=headless
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

# The value of KEY in a desktop entry or unit file.
key_of() {  # FILE KEY
  sed -n "s/^$2=//p" "$1" | head -1
}

# Checks that a running service, started from the installed tree, docks
# the meter through the installed installer and uses only installed files.
check_docking() {  # PID DESKBAR QMAPP ROOT
  local pid=$1 deskbar=$2 qmapp=$3 root=$4
  wait_for 10 "$deskbar" --list || fail "the installed service did not answer"
  "$qmapp" </dev/null || fail "the installed QMApp failed"
  [ "$("$deskbar" --list | cut -f1)" = "$item" ] || fail "the meter did not dock: $("$deskbar" --list)"
  "$deskbar" --snapshot "$XDG_RUNTIME_DIR/tray.png" || fail "no snapshot"
  [ "$(head -c 4 "$XDG_RUNTIME_DIR/tray.png" | od -An -c | tr -d ' ')" = "211PNG" ] \
    || fail "the snapshot is no PNG"
  # The platform and the add-on came from the installed tree, nothing from
  # the build.
  local maps; maps=$(cat "/proc/$pid/maps")
  grep -q " $root/usr/lib/quillmoss-meter/libbe.so$" <<<"$maps" \
    || fail "the service did not load the installed libbe.so"
  grep -q " $root/usr/lib/quillmoss-meter/QMView$" <<<"$maps" \
    || fail "the service did not load the installed QMView"
  if grep -q "$build_dir" <<<"$maps"; then fail "the service loaded files of the build tree"; fi
  return 0
}

# Ends a service with SIGTERM, as systemd stops a unit; it must end by
# itself with status 0.
stop_with_sigterm() {  # PID
  kill -TERM "$1"
  local deadline=$((SECONDS + 10))
  while kill -0 "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { kill -KILL "$1"; fail "SIGTERM did not stop the service"; }
    sleep 0.05
  done
  wait "$1"
}
