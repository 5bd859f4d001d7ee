#!/usr/bin/env bash
# The engine suite: a game project holding the addon as this build installs it, scanned by the
# editor and then played headless by the real engine, which runs the GDScript cases of
# project/suite/cases/. Passes when the cases all pass and the engine printed no error, no
# script error and no leaked instance.
# Usage: tests/engine/run.sh <build dir> [case names...]
# The engine is $GODOT, else godot on PATH, else the archive beside this checkout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
build=$(cd "$1" && pwd)
shift

project=$build/engine-suite
if ! engine_project "$build" "$project"; then
  echo "engine suite: 0 passed, 1 failed"
  exit 1
fi

log=$project/suite.log
set +e
(cd "$project" && run_engine 600 --headless --path . -s res://suite/runner.gd -- "$@") >"$log" 2>&1
status=$?
set -e
cat "$log"
problems=$(engine_problems "$log" "$project/scan-2.log")
if [ -n "$problems" ]; then
  echo "engine suite: the engine reported problems:"
  echo "$problems"
  exit 1
fi
summary=$(tail -n 1 "$log")
[[ "$summary" =~ ^[0-9]+\ passed,\ 0\ failed$ ]] && [ "$status" -eq 0 ] || {
  echo "engine suite: failed (exit $status)"
  exit 1
}
