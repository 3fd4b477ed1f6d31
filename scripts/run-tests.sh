#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (unit,
# integration and end-to-end tests under a virtual X server) with a brief
# run of the benchmarks (they report; no time fails them), the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests
# again under ThreadSanitizer, and a short run of each fuzzer. First it
# installs what is missing of the three package lists (run time, build,
# tests) and checks that the sources follow .clang-format; each of its
# builds treats warnings as errors.
#
#   scripts/run-tests.sh           everything
#   scripts/run-tests.sh --quick   the normal build and its tests only
#
# JOBS sets how many compilers and tests run at once (default: one per
# processor, at most 16).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

"$root/scripts/install-deps.sh" run build test

jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 16 ] && jobs=16

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWARNINGS_AS_ERRORS=ON -DBUILD_TESTING=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

section() { printf '\n== %s\n' "$*"; }

section "format"
"$root/scripts/check-format.sh"

section "build"
build "$root/build" -DBUILD_BENCHMARKS=ON
section "tests"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"

[ $quick -eq 1 ] && exit 0

# The benchmarks report; a slow figure fails nothing, a benchmark that
# crashes does. Each runs briefly, off any display of the caller's.
section "benchmarks"
for bench in "$root"/build/bench/*_bench; do
  QM_DISPLAY=headless "$bench" --benchmark_min_time=0.05
done
# The docked meter beside the floor, a few seconds only: the figures mean
# little this short, the run shows that the script still works.
"$root/bench/tray-cost.sh" --no-build --warmup 1 --measure 4

section "AddressSanitizer + UndefinedBehaviorSanitizer"
build "$root/build-asan" -DSANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

section "ThreadSanitizer"
build "$root/build-tsan" -DSANITIZE=thread
# The sanitizer runtime of this toolchain wants the classic address-space
# layout; setarch -R gives it that on kernels with high mmap entropy.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  setarch "$(uname -m)" -R ctest --test-dir "$root/build-tsan" --output-on-failure \
    -j"$jobs"

if [ -x "$root/tests/fuzz/run-fuzzers.sh" ]; then
  section "fuzzers"
  JOBS=$jobs WARNINGS_AS_ERRORS=ON "$root/tests/fuzz/run-fuzzers.sh" 20
fi

section "all passed"
