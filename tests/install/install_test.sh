#!/bin/bash
# An install as a user makes it: cmake --install into a DESTDIR, then the
# installed programs run from there (they find each other through relative
# paths alone), with the meter docking into a service without a display;
# the launcher and autostart entry pass desktop-file-validate, the manuals
# render, the icons are the sizes their directories say, and the autostart
# entry and the user unit, both present, start one service between them;
# the first login of a user docks the meter, later ones leave it be.
#
#   install_test.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

build_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

root="$work/root"
note "cmake --install into a DESTDIR"
DESTDIR="$root" cmake --install "$build_dir" --prefix /usr >"$work/install.log" 2>&1 \
  || { cat "$work/install.log"; fail "cmake --install failed"; }

diff <(expected_files) <(list_tree "$root") >"$work/diff" \
  || { cat "$work/diff"; fail "the installed files differ from installed-files.txt (< expected, > installed)"; }

note "relative run paths only"
for f in usr/bin/deskbar usr/lib/quillmoss-meter/QMApp usr/lib/quillmoss-meter/QMView; do
  runpath=$(readelf -d "$root/$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  case "$runpath" in
    '$ORIGIN'|'$ORIGIN/'*) ;;
    *) fail "$f has the run path '$runpath'" ;;
  esac
done

note "desktop entries"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
for f in usr/share/applications/quillmoss-meter.desktop \
    etc/xdg/autostart/deskbar.desktop etc/xdg/autostart/quillmoss-meter.desktop; do
  out=$(desktop-file-validate "$root/$f" 2>&1) || fail "$f: $out"
  [ -z "$out" ] || fail "$f: $out"
done
launcher="$root/usr/share/applications/quillmoss-meter.desktop"
[ "$(key_of "$launcher" Categories)" = "System;Monitor;" ] || fail "the launcher's categories"
[ -f "$root/usr/share/icons/hicolor/32x32/apps/$(key_of "$launcher" Icon).png" ] \
  || fail "the launcher names an icon that is not installed"

note "icons"
for dir in "$root"/usr/share/icons/hicolor/*x*; do
  size=${dir##*/}; size=${size%x*}
  png="$dir/apps/quillmoss-meter.png"
  # Width and height are the big-endian words at bytes 16 and 20.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x$h"
done

note "manuals"
for page in deskbar QMApp; do
  text=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>"$work/man.err")
  [ -s "$work/man.err" ] && { cat "$work/man.err"; fail "$page.1 renders with warnings"; }
  grep -q "^NAME" <<<"$text" && grep -q "^SYNOPSIS" <<<"$text" || fail "$page.1 renders without its sections"
  grep -q "^ *$page " <<<"$text" || fail "$page.1 does not name $page"
done

note "the user unit"
if command -v systemd-analyze >/dev/null; then
  # Checked as systemd reads it, with its command and manual where this
  # tree has them.
  mkdir -p "$work/verify/run" && chmod 700 "$work/verify/run"
  sed "s|^ExecStart=|ExecStart=$root|" "$root/usr/lib/systemd/user/deskbar.service" \
    >"$work/verify/deskbar.service"
  out=$(XDG_RUNTIME_DIR="$work/verify/run" MANPATH="$root/usr/share/man" \
    systemd-analyze verify --user "$work/verify/deskbar.service" 2>&1) \
    || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
else
  note "systemd-analyze is not installed; the unit is checked by running its command only"
fi

note "the installed programs, relocated"
# The tree moves: nothing may depend on where it was installed.
mv "$root" "$work/moved"
root="$work/moved"
new_session "$work/session"
export PATH="$root/usr/bin:$PATH"
unit="$root/usr/lib/systemd/user/deskbar.service"
autostart="$root/etc/xdg/autostart/deskbar.desktop"
exec_start=$(key_of "$unit" ExecStart)
[ "$exec_start" = /usr/bin/deskbar ] || fail "the unit runs '$exec_start'"
[ "$(key_of "$autostart" Exec)" = deskbar ] || fail "the autostart entry runs something else"

# The unit's command (its path inside the moved tree) starts the service.
"$root$exec_start" >"$work/unit.log" 2>&1 &
pids+=($!)
service=$!
check_docking "$service" deskbar "$root/usr/bin/QMApp" "$root"

note "QMApp --help and --version answer and leave the tray alone"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
for option in --help --version; do
  out=$(QMApp "$option" 2>&1 </dev/null) || fail "QMApp $option failed: $out"
  [ "$(deskbar --list | cut -f1)" = "$item" ] || fail "QMApp $option changed the tray: $(deskbar --list)"
  case "$option" in
    --help) grep -q "^Usage: .*QMApp \[--help | --version\]" <<<"$out" || fail "QMApp --help says: $out" ;;
    --version) [ "$out" = "QMApp ($item) $version" ] || fail "QMApp --version says: $out" ;;
  esac
done

note "autostart and unit together start one service"
# The autostart entry's command, as a session runs it, while the unit's
# service runs: it says so and ends with success.
out=$(env $(key_of "$autostart" Exec) 2>&1 </dev/null); status=$?
[ $status -eq 0 ] || fail "a second start failed ($status): $out"
grep -q "already running" <<<"$out" || fail "a second start did not say why it ends: $out"
kill -0 "$service" || fail "the first service went"

note "the first login docks the meter, later ones leave the user's choice"
first_login="$root$(key_of "$root/etc/xdg/autostart/quillmoss-meter.desktop" Exec)"
remove_meter() {
  BALERT_CHOICES=0 QMApp </dev/null 2>/dev/null
  [ -z "$(deskbar --list | cut -f1)" ] || fail "the meter did not go: $(deskbar --list)"
}
remove_meter
"$first_login" || fail "the first login failed"
[ "$(deskbar --list | cut -f1)" = "$item" ] || fail "the first login did not dock the meter"
remove_meter
"$first_login" || fail "a later login failed"
[ -z "$(deskbar --list | cut -f1)" ] || fail "a later login docked the meter the user had taken out"
QMApp </dev/null || fail "QMApp failed"

note "SIGTERM stops the service cleanly, and the next start brings the meter back"
stop_with_sigterm "$service"; status=$?
[ $status -eq 0 ] || fail "the service ended with $status on SIGTERM: $(cat "$work/unit.log")"
deskbar >"$work/autostart.log" 2>&1 </dev/null &
pids+=($!)
wait_for 10 deskbar --list || fail "the service did not start again"
wait_for 10 bash -c '[ "$(deskbar --list | cut -f1)" = "$0" ]' "$item" \
  || fail "the meter did not come back: $(deskbar --list)"
deskbar --quit || fail "--quit failed"
wait "${pids[-1]}" || fail "the service ended badly after --quit"

echo "install test passed"
