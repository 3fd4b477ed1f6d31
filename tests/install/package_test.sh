#!/bin/bash
# The Debian package, built with cpack from the build directory.
#
#   package_test.sh contents BUILD_DIR   its files, owners and control
#       fields, lintian, its changelog and its AppStream metadata
#   package_test.sh install BUILD_DIR    dpkg -i on this machine, the
#       installed programs docking the meter, then dpkg -r and -P leaving
#       none of its files behind. Needs root, and leaves an installation of
#       the package that it did not make alone (both skip, status 77).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

mode=$1
build_dir=$(cd "$2" && pwd)
package=quillmoss-meter
work=$(mktemp -d)
pids=()
installed_by_us=0
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  if [ $installed_by_us -eq 1 ]; then dpkg -P "$package" >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT

skip() { echo "SKIP: $*"; exit 77; }

if [ "$mode" = install ]; then
  [ "$(id -u)" -eq 0 ] || skip "installing the package needs root; its contents are checked by the contents test"
  # One run at a time on a machine, and never over someone's installation.
  exec 9>"/var/lock/$package-package-test.lock"
  flock -w 300 9 || fail "another package test holds the lock"
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    skip "$package is installed on this machine already; leaving it alone"
  fi
fi

note "cpack -G DEB"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb)
[ -f "$deb" ] || fail "cpack made no package"

if [ "$mode" = contents ]; then
  note "its files"
  dpkg-deb -c "$deb" >"$work/list" || fail "dpkg-deb -c"
  awk '$1 !~ /^d/ { path = $6; sub(/^\.\//, "", path);
         if ($1 ~ /^l/) print path " -> " $8; else print path }' "$work/list" |
    sort >"$work/files"
  diff <(expected_files) "$work/files" >"$work/diff" \
    || { cat "$work/diff"; fail "the package's files differ from installed-files.txt (< expected, > packaged)"; }
  awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$work/list" \
    || fail "files of the package not owned by root"

  note "its control fields"
  depends=$(dpkg-deb -f "$deb" Depends)
  names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
  for lib in libc6 libstdc++6 libx11-6 libpng16-16 libfreetype6 libfontconfig1; do
    grep -Fqx "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
  done
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "the package's name"
  description=$(dpkg-deb -f "$deb" Description)
  [ "$(wc -l <<<"$description")" -gt 3 ] || fail "the description is only: $description"
  for f in deskbar quillmoss-meter; do
    dpkg-deb -I "$deb" conffiles | grep -qx "/etc/xdg/autostart/$f.desktop" \
      || fail "the autostart entry $f.desktop is no conffile"
  done
  # Nothing to run at install or removal: the libraries are private, no
  # business of the linker cache.
  dpkg-deb -e "$deb" "$work/control"
  for script in preinst postinst prerm postrm; do
    [ ! -e "$work/control/$script" ] || fail "the package has a $script: $(cat "$work/control/$script")"
  done

  note "lintian"
  command -v lintian >/dev/null || fail "lintian is missing (Debian package lintian)"
  # Warnings count as much as errors; lintian's note on running as root
  # is about lintian, not the package.
  lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1; status=$?
  grep -v "^running with root privileges is not recommended!$" "$work/lintian" >"$work/tags"
  [ $status -eq 0 ] && [ ! -s "$work/tags" ] || { cat "$work/lintian"; fail "lintian ($status)"; }

  note "the changelog and the AppStream metadata"
  dpkg-deb -x "$deb" "$work/x"
  top=$(zcat "$work/x/usr/share/doc/$package/changelog.gz" | head -1)
  version=$(dpkg-deb -f "$deb" Version)
  [[ "$top" == "$package ($version) "* ]] || fail "the changelog's last entry is not of $version: $top"
  command -v appstreamcli >/dev/null || fail "appstreamcli is missing (Debian package appstream)"
  metainfo=("$work"/x/usr/share/metainfo/*.metainfo.xml)
  [ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "no single metainfo file: ${metainfo[*]}"
  out=$(appstreamcli validate --no-net "${metainfo[0]}" 2>&1) || fail "appstreamcli validate: $out"
  # What it names is in the package: its file is named by its id, its
  # launcher and its programs are there, its release is this version.
  id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "${metainfo[0]}")
  [ "${metainfo[0]##*/}" = "$id.metainfo.xml" ] || fail "${metainfo[0]##*/} is not named by its id $id"
  desktop=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "${metainfo[0]}")
  [ -f "$work/x/usr/share/applications/$desktop" ] || fail "the launchable $desktop is not in the package"
  for binary in $(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "${metainfo[0]}"); do
    [ -e "$work/x/usr/bin/$binary" ] || fail "the metadata provides $binary, which is not in usr/bin"
  done
  grep -q "<release version=\"$version\"" "${metainfo[0]}" || fail "the metadata has no release $version"
  echo "package contents test passed"
  exit 0
fi

note "dpkg -i"
for _ in $(seq 1 60); do
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 && { installed_by_us=1; break; }
  grep -q "lock" "$work/dpkg.log" || break
  sleep 1  # apt or dpkg of someone else holds the database
done
[ $installed_by_us -eq 1 ] || { cat "$work/dpkg.log"; fail "dpkg -i failed"; }
mapfile -t files < <(dpkg -L "$package" | while read -r f; do
  [ -d "$f" ] && [ ! -L "$f" ] || echo "$f"; done)

note "the installed deskbar and QMApp"
new_session "$work/session"
[ "$(command -v deskbar)" = /usr/bin/deskbar ] || fail "deskbar is not on the PATH"
[ "$(command -v QMApp)" = /usr/bin/QMApp ] || fail "QMApp is not on the PATH"
[ "$(man -w deskbar)" = /usr/share/man/man1/deskbar.1.gz ] || fail "man deskbar finds $(man -w deskbar)"
deskbar >"$work/service.log" 2>&1 </dev/null &
pids+=($!)
build_dir=$build_dir check_docking "$!" /usr/bin/deskbar /usr/bin/QMApp ""
stop_with_sigterm "${pids[-1]}" || fail "the service did not end cleanly: $(cat "$work/service.log")"
[ -s "$XDG_CONFIG_HOME/deskbar/items" ] || fail "the service saved no items"

note "dpkg -r, then dpkg -P"
dpkg -r "$package" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r failed"; }
for f in "${files[@]}"; do
  case "$f" in
    /etc/xdg/autostart/*)
      [ -f "$f" ] || fail "dpkg -r took the conffile $f, which only a purge should"
      # Left by a removal, an entry starts nothing: its TryExec is gone.
      try=$(key_of "$f" TryExec)
      [ -n "$try" ] && ! command -v "$try" >/dev/null \
        || fail "$f would still start $try" ;;
    *)
      [ -e "$f" ] || [ -L "$f" ] && fail "dpkg -r left $f" ;;
  esac
done
dpkg -P "$package" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P failed"; }
installed_by_us=0
for f in "${files[@]}" /usr/lib/quillmoss-meter; do
  [ -e "$f" ] || [ -L "$f" ] && fail "dpkg -P left $f"
done
# What the user saved is theirs, in their home.
[ -s "$XDG_CONFIG_HOME/deskbar/items" ] || fail "the user's saved items went with the package"
echo "package install test passed"
