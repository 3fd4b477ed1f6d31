#!/usr/bin/env bash
# Checks the C++ sources against the house style in .clang-format: names
# each file that clang-format would change, with the number of lines it
# would change, and exits non-zero when there is any.
#
#   scripts/check-format.sh            check every tracked source
#   scripts/check-format.sh PATH...    check the sources under these paths
#   scripts/check-format.sh --fix ...  reformat them in place instead
#
# The sources are the tracked *.cpp and *.h files under platform/, addon/,
# app/, tools/, tests/ and bench/. CLANG_FORMAT names the program to use
# (default: clang-format); versions format differently, so CI and the tree
# should agree on one (Debian's clang-format package).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

fix=0
if [ "${1:-}" = "--fix" ]; then
  fix=1
  shift
fi
[ $# -gt 0 ] || set -- platform addon app tools tests bench

formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null; then
  echo "check-format.sh: $formatter is missing (Debian package clang-format)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files -- "$@" | grep -E '\.(cpp|h)$' || true)
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format.sh: no sources under $*" >&2
  exit 1
fi

if [ $fix -eq 1 ]; then
  "$formatter" -i --style=file "${files[@]}"
  exit 0
fi

differing=0
changed=0
for file in "${files[@]}"; do
  # Lines changed: the larger of the lines it would drop and add.
  lines=$("$formatter" --style=file --assume-filename="$file" <"$file" \
    | { diff "$file" - || true; } \
    | awk '/^</ { o++ } /^>/ { n++ } END { print (o > n ? o : n) + 0 }')
  if [ "$lines" -gt 0 ]; then
    printf '%6d  %s\n' "$lines" "$file"
    differing=$((differing + 1))
    changed=$((changed + lines))
  fi
done

if [ $differing -gt 0 ]; then
  echo "$differing of ${#files[@]} files differ from .clang-format" \
    "($changed lines); scripts/check-format.sh --fix reformats them" >&2
  exit 1
fi
echo "all ${#files[@]} files follow .clang-format"
