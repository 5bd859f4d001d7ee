#!/usr/bin/env bash
# One scenario of an integration test, played by the real engine with the library a game loads:
# project/integration/<name>.gd runs headless in a game project holding the addon as the build
# installs it, against a peer the calling test has brought up (its bus or namespace is inherited).
# Passes when the scenario's last line is PASS and the engine printed no error, no script error
# and no leaked instance.
# Usage: tests/engine/scenario.sh <build dir> <name> [scenario arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
build=$(cd "$1" && pwd)
name=$2
shift 2

# A sanitizer build's library leaves the sanitizer's runtime to the executable, which the engine
# is not: the runtime is preloaded into it, after without_deepbind.c (the engine's way of
# opening extensions is one the runtimes refuse). The engine's own memory at exit is not ours
# to judge (the check programs find the library's leaks); every other report halts the engine.
sanitize=$(sed -n 's/^ZO_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
if [ -n "$sanitize" ]; then
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  clang=0
  [[ "$("$compiler" --version)" == *clang* ]] && clang=1
  arch=$(uname -m)
  case "$sanitize" in
    # clang's shared ThreadSanitizer runtime cannot be preloaded (the C++ runtime it depends on
    # starts first and calls it before it is set up); GCC's, which serves the same
    # instrumentation, can.
    *thread*) preload=$(gcc -print-file-name=libtsan.so) ;;
    *address*) [ $clang -eq 1 ] && preload=libclang_rt.asan-$arch.so || preload=libasan.so ;;
    *) [ $clang -eq 1 ] && preload=libclang_rt.ubsan_standalone-$arch.so || preload=libubsan.so ;;
  esac
  [[ "$preload" == /* ]] || preload=$("$compiler" -print-file-name="$preload")
  shim=$build/engine/without_deepbind.so
  [ -f "$shim" ] || cmake --build "$build" --target zo_without_deepbind >/dev/null || true
  [ -f "$preload" ] && [ -f "$shim" ] || {
    echo "engine scenario $name: no sanitizer runtime ($preload) or no $shim; FAIL"
    exit 1
  }
  engine_env=(LD_PRELOAD="$shim $preload"
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0")
  echo "engine scenario $name: the engine runs with $preload ($sanitize)"
fi

project=$build/engine-$name
if ! engine_project "$build" "$project"; then
  echo "engine scenario $name: FAIL"
  exit 1
fi

log=$project/scenario.log
set +e
(cd "$project" && run_engine 120 --headless --path . -s "res://integration/$name.gd" -- "$@") \
  >"$log" 2>&1
status=$?
set -e
cat "$log"
problems=$(engine_problems "$log" "$project/scan-2.log")
if [ -n "$problems" ]; then
  echo "engine scenario $name: the engine reported problems:"
  echo "$problems"
  exit 1
fi
[ "$(tail -n 1 "$log")" = PASS ] && [ "$status" -eq 0 ] || {
  echo "engine scenario $name: failed (exit $status)"
  exit 1
}
