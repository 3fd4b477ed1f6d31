#!/usr/bin/env bash
# Builds every libFuzzer harness in tests/fuzz with clang and runs each one
# for a while, starting from its seed corpus in tests/fuzz/corpus/<name>/.
# Exits non-zero when any of them crashes, leaks or fails a check; the
# input that did it is kept under BUILD_DIR/fuzz/artifacts/<name>/.
#
#   tests/fuzz/run-fuzzers.sh [SECONDS [BUILD_DIR]]
#
# SECONDS defaults to 20 per fuzzer, BUILD_DIR to build-fuzz in the root.
# JOBS caps the parallel compilers; WARNINGS_AS_ERRORS=ON fails the build
# on any warning, as CI does.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
build=${2:-$root/build-fuzz}

jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 16 ] && jobs=16
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# A build dir configured before keeps its generator.
[ -f "$build/CMakeCache.txt" ] && generator=()

cmake -S "$root" -B "$build" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSANITIZE=address,undefined -DBUILD_FUZZERS=ON \
  -DWARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build "$build" --target fuzzers -j"$jobs"

# One fuzzer per harness source; a binary left over from a removed
# harness is not run.
shopt -s nullglob
sources=("$root"/tests/fuzz/*_fuzz.cpp)
if [ ${#sources[@]} -eq 0 ]; then
  echo "no fuzzers in $root/tests/fuzz" >&2
  exit 1
fi

# Each fuzzer is one process on one core: they run side by side, as many
# at once as JOBS, and report in the order of their sources.
run_one() {  # run_one NAME: the fuzzer's result in $build/fuzz/NAME.result
  local name=$1
  local fuzzer="$build/fuzz/$name"
  local seeds="$root/tests/fuzz/corpus/$name"
  local artifacts="$build/fuzz/artifacts/$name"
  local log="$build/fuzz/$name.log"
  mkdir -p "$artifacts"
  # New inputs go to a scratch corpus, never into the source tree.
  local work
  work=$(mktemp -d)
  local corpora=("$work")
  [ -d "$seeds" ] && corpora+=("$seeds")
  # Inputs may grow past the service's largest request (64 KiB), so that
  # the limits themselves get tried.
  if UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=70000 \
       -artifact_prefix="$artifacts/" -print_final_stats=1 \
       "${corpora[@]}" >"$log" 2>&1; then
    echo "ok ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" \
      | grep -o '[0-9]*$' || echo '?') runs)" >"$build/fuzz/$name.result"
  else
    echo "FAILED (log: $log)" >"$build/fuzz/$name.result"
  fi
  rm -rf "$work"
}

names=()
for source in "${sources[@]}"; do
  names+=("$(basename "$source" .cpp)")
done
running=0
for name in "${names[@]}"; do
  rm -f "$build/fuzz/$name.result"
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for name in "${names[@]}"; do
  result=$(cat "$build/fuzz/$name.result" 2>/dev/null || echo "FAILED (no result)")
  printf '%s: %ss ... %s\n' "$name" "$seconds" "$result"
  if [ "${result#ok}" = "$result" ]; then
    tail -n 40 "$build/fuzz/$name.log" 2>/dev/null || true
    failed=1
  fi
done
exit $failed
