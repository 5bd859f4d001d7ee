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

# A sanitizer's runtime would have to come with the executable, and the engine is not built
# with one.
sanitize=$(sed -n 's/^ZO_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
if [ -n "$sanitize" ]; then
  echo "engine scenario $name skipped: the build in $build uses sanitizers ($sanitize)"
  exit 0
fi

project=$build/engine-$name
if ! engine_project "$build" "$project"; then
  echo "engine scenario $name: FAIL"
  exit 1
fi

log=$project/scenario.log
set +e
(cd "$project" && timeout 120 "$godot" --headless --path . -s "res://integration/$name.gd" -- "$@") \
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
