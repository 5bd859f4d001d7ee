#!/usr/bin/env bash
# Runs the demo's Godot project (examples/demo/) in the engine, on the virtual room: lays the
# room addon into the project and lets the editor scan it (scripts/room_project.sh), then plays
# the main scene, headless unless told otherwise. Exits with the game's status; a run whose output
# holds an engine or script error fails too. Exits 77 when there is no engine.
# Usage: scripts/run_demo_project.sh <build dir> [--copy <dir>] [--window] [-- <game args>]
#   --copy <dir>  play a copy of the project in <dir> (tests), not examples/demo/ itself
#   --window      with a display (for example under xvfb-run), not headless
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
project=$root/examples/demo
display=(--headless)
while [ $# -gt 0 ]; do
  case "$1" in
    --copy) copy=$2; shift 2 ;;
    --window) display=(--rendering-driver opengl3); shift ;;
    --) shift; break ;;
    *) echo "run_demo_project: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -n "${copy:-}" ]; then
  rm -rf "$copy"
  mkdir -p "$copy"
  (cd "$project" && tar cf - --exclude=./.godot --exclude=./addons .) | (cd "$copy" && tar xf -)
  project=$(cd "$copy" && pwd)
fi
godot=$(bash "$root/scripts/room_project.sh" "$build" "$project")

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$godot" "${display[@]}" --path "$project" -- "$@" 2>&1 | tee "$log" || status=$?
# With a display the engine warns about what the display server or driver cannot do (V-Sync,
# keeping the screen on under Xvfb); headless, any warning is the project's.
problems='^(ERROR|SCRIPT ERROR|USER ERROR|USER WARNING):'
[ "${display[0]}" = --headless ] && problems='^(ERROR|SCRIPT ERROR|USER ERROR|WARNING|USER WARNING):'
if grep -qE "$problems" "$log"; then
  echo "run_demo_project: the engine reported errors or warnings (above)" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
