#!/usr/bin/env bash
# Builds the libFuzzer targets with ASan and UBSan (clang, in build-fuzz/) and runs each for a
# bounded time from its seed corpus. Prints the executions per target; exits non-zero when a
# target finds an input that breaks a promise (the input is kept in build-fuzz/findings/).
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZO_WERROR=ON -DZO_BUILD_LIBRARY=OFF \
  -DZO_BUILD_FUZZ=ON -DZO_SANITIZE='address;undefined' -DZO_BUILD_TESTS=OFF \
  -DZO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"

if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < build-fuzz/fuzz_targets.txt
fi

mkdir -p build-fuzz/findings
failed=()
summary=()
for target in "${targets[@]}"; do
  # The seeds stay as committed; what the run learns goes to a scratch corpus.
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  log=build-fuzz/$target.log
  echo "== $target: ${seconds}s"
  set +e
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$target-" "$work" "fuzz/corpus/$target" >"$log" 2>&1
  status=$?
  set -e
  runs=$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' | tail -1)
  runs=${runs:-?}
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    summary+=("$target: $runs executions, FINDING (exit $status)")
    grep -E 'broken:|ERROR:|SUMMARY:' "$log" | head -5 || true
  else
    summary+=("$target: $runs executions, clean")
  fi
done

echo "== fuzzing summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "findings in: ${failed[*]} (inputs in build-fuzz/findings/, logs in build-fuzz/*.log)"
  exit 1
fi
