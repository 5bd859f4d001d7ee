#!/usr/bin/env bash
# The time from a game's quit() to the end of the engine's process, with the library loaded and
# its objects waiting on daemons (the caller decides which daemons hang and how). Runs the
# engine headless on project/ with the addon of <build dir> installed, <runs> times, each with
# the command prefix given (e.g. `ip netns exec NS env DBUS_SYSTEM_BUS_ADDRESS=...`); prints
# each time and fails when one exceeds <limit> ms.
# Usage: quit_time.sh <build dir> <runs> <limit ms> [prefix...]
# The engine is $GODOT, else godot on PATH, else the archive beside this checkout. Not for a
# sanitizer build: the engine opens extensions with RTLD_DEEPBIND, which the sanitizer runtimes
# refuse (the plain suite's ThreadsShippedExit covers the same end under them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
runs=$2
limit=$3
shift 3
if [ -n "$(sed -n 's/^ZO_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt")" ]; then
  echo "quit_time.sh: $build is a sanitizer build, which the engine cannot load" >&2
  exit 2
fi
# shellcheck source=../../engine/common.sh
. "$root/tests/engine/common.sh"
project=$build/quit-while-busy
engine_project "$build" "$project" "$here/project" >"$build/quit-while-busy.log" ||
  { cat "$build/quit-while-busy.log" >&2; echo "quit_time.sh: no project to quit" >&2; exit 1; }

status=0
worst=0
for run in $(seq 1 "$runs"); do
  log=$project/run-$run.log
  set +e
  "$@" timeout 120 "$godot" --headless --path "$project" -s res://quit_while_busy.gd \
    >"$log" 2>&1
  code=$?
  ended=$(date +%s.%N)
  set -e
  quit=$(sed -n 's/^quit at \([0-9.]*\)$/\1/p' "$log")
  if [ -z "$quit" ] || [ "$code" -ne 0 ]; then
    cat "$log"
    echo "run $run: the game did not quit cleanly (exit $code)"
    status=1
    continue
  fi
  ms=$(awk -v a="$quit" -v b="$ended" 'BEGIN { printf "%d", (b - a) * 1000 }')
  echo "run $run: quit() to exit $ms ms"
  [ "$ms" -gt "$worst" ] && worst=$ms
  if [ "$ms" -gt "$limit" ]; then
    status=1
  fi
done
echo "quit() to exit: worst of $runs runs $worst ms (limit $limit ms)"
exit "$status"
