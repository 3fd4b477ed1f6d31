#!/bin/bash
# A newcomer follows the README: its first command, as a user without root,
# on a fresh copy of the sources, on a machine with only the run-time and
# build packages (a dpkg-query stand-in on the PATH says that the test-only
# ones are missing); then the commands of its "Installing" section that
# need no root, on the build that the first command made. The build is the
# programs' only (no tests, no benchmarks), made once.
#
#   newcomer_test.sh SOURCE_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
tree="$work/tree"
cleanup() {
  # The service the first command started, by its id: the one running this
  # tree's deskbar.
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$tree/build/bin/deskbar" ] || continue
    pid=${exe#/proc/}; pid=${pid%/exe}
    kill -KILL "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

note "a fresh copy of the sources"
mkdir -p "$tree" "$work/home" "$work/run" "$work/stand-in"
chmod 700 "$work/run"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # What a clone would hold, with the changes not yet committed.
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null --ignore-failed-read -T - -cf -) | tar -C "$tree" -xf - \
    || fail "copying the sources"
else
  (cd "$source_dir" && tar --exclude=./build --exclude='./build-*' -cf - .) |
    tar -C "$tree" -xf - || fail "copying the sources"
fi

# The test-only packages, as this machine would lack them.
deps="$tree/scripts/install-deps.sh"
comm -23 <("$deps" --list test | sort -u) <("$deps" --list run build | sort -u) \
  >"$work/test-only"
[ -s "$work/test-only" ] || fail "the test list holds nothing beyond the others"
cat >"$work/stand-in/dpkg-query" <<STANDIN
#!/bin/bash
# Says that the packages of $work/test-only are not installed.
for package; do :; done
if grep -Fxq -- "\$package" "$work/test-only"; then
  echo "dpkg-query: no packages found matching \$package" >&2
  exit 1
fi
exec /usr/bin/dpkg-query "\$@"
STANDIN
chmod 755 "$work/stand-in/dpkg-query"

# The README's commands: its first, and those of "Installing" that a user
# without root runs. Comments go; the commands stay as written.
readme="$tree/README.md"
first=$(awk '/^```sh/ { getline; print; exit }' "$readme" | sed 's/[[:space:]]*#.*$//')
[ "$first" = "scripts/run-meter.sh" ] || fail "the README's first command is '$first'"
awk '/^## / { section = $0 } section == "## Installing" && /^```/ { inside = !inside; next }
     section == "## Installing" && inside' "$readme" |
  sed 's/[[:space:]]*#.*$//' | grep -v '^sudo ' | grep -v '^$' >"$work/install-steps"
[ "$(wc -l <"$work/install-steps")" -ge 2 ] || fail "the README's install steps: $(cat "$work/install-steps")"

# A user without root: this one, or nobody when the test runs as root.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
chmod 755 "$work"
newcomer() {  # COMMAND...: run as the newcomer, in the tree, in a session of their own
  (cd "$tree" && "${as_user[@]}" env -i HOME="$work/home" USER=newcomer \
    PATH="$work/stand-in:/usr/local/bin:/usr/bin:/bin" \
    XDG_RUNTIME_DIR="$work/run" QM_DISPLAY=headless LANG=C.UTF-8 \
    JOBS="${JOBS:-2}" "$@")
}

note "the test list needs root, and says which packages"
out=$(newcomer scripts/install-deps.sh run build test 2>&1) && fail "it passed without the test packages: $out"
named=$(sed -n 's/^missing Debian packages: //p' <<<"$out" | tr ' ' '\n' | sort -u)
[ "$named" = "$(sort -u "$work/test-only")" ] || fail "it named: $out"
grep -q "sudo apt-get install" <<<"$out" || fail "it did not say how to install them: $out"

note "the README's first command: $first"
newcomer timeout 1200 bash -c "$first" >"$work/first.log" 2>&1 \
  || { cat "$work/first.log"; fail "'$first' failed"; }
grep -q "^docked the meter on no display" "$work/first.log" \
  || { cat "$work/first.log"; fail "'$first' did not dock the meter"; }
cache="$tree/build/CMakeCache.txt"
grep -qx 'BUILD_TESTING:BOOL=OFF' "$cache" || fail "the meter's build has the tests"
grep -qx 'WARNINGS_AS_ERRORS:BOOL=ON' "$cache" || fail "the meter's build lets warnings pass"
if grep -qi 'gtest\|benchmark_DIR' "$cache"; then
  fail "the meter's build looked for the test toolchain: $(grep -i 'gtest\|benchmark_DIR' "$cache")"
fi
[ "$(newcomer build/bin/deskbar --list | cut -f1)" = "$item" ] \
  || fail "the tray holds: $(newcomer build/bin/deskbar --list)"

while read -r step; do
  note "the README's install step: $step"
  newcomer bash -c "$step" >"$work/step.log" 2>&1 \
    || { cat "$work/step.log"; fail "'$step' failed"; }
done <"$work/install-steps"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
[ -f "$tree/build/quillmoss-meter_${version}_amd64.deb" ] || fail "no package in build/: $(ls "$tree/build")"
[ "$(newcomer "$work/home/.local/bin/QMApp" --version)" = "QMApp ($item) $version" ] \
  || fail "the installed QMApp does not run"

newcomer build/bin/deskbar --quit || fail "deskbar --quit"
echo "newcomer test passed"
