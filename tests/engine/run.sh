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

# The fallback cases expect a machine without BlueZ and Avahi: no system bus, unless the caller
# points the suite at one. They also need to know which DNS-SD backend the library was built with.
export DBUS_SYSTEM_BUS_ADDRESS=${DBUS_SYSTEM_BUS_ADDRESS:-unix:path=/nonexistent/zo-no-system-bus}
ZO_SUITE_DNSSD=$(sed -n 's/^ZO_DNSSD_BACKEND:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null ||
  true)
export ZO_SUITE_DNSSD

project=$build/engine-suite
if ! engine_project "$build" "$project"; then
  echo "engine suite: 0 passed, 1 failed"
  exit 1
fi

# The class reference as the editor shows it: a plugin, enabled for this one run of the editor,
# opens each class's help page and checks that every member has its description.
mkdir -p "$project/addons/zo_suite_help"
cp "$here/editor_help/plugin.cfg" "$here/editor_help/plugin.gd" "$project/addons/zo_suite_help/"
cp "$project/project.godot" "$project/project.godot.suite"
printf '\n[editor_plugins]\n\nenabled=PackedStringArray("res://addons/zo_suite_help/plugin.cfg")\n' \
  >>"$project/project.godot"
set +e
(cd "$project" && run_engine 300 --headless --editor --path . >"$project/help.log" 2>&1)
help_status=$?
set -e
mv "$project/project.godot.suite" "$project/project.godot"
rm -rf "$project/addons/zo_suite_help"
grep -E "^(ok   |FAIL )help " "$project/help.log" || true
help_summary=$(grep -E "^editor help: " "$project/help.log" | tail -n 1 || true)
echo "${help_summary:-editor help: no result}"
if ! [[ "$help_summary" =~ ^editor\ help:\ [0-9]+\ passed,\ 0\ failed$ ]] ||
  [ "$help_status" -ne 0 ]; then
  cat "$project/help.log"
  echo "engine suite: the editor's help lacks descriptions (exit $help_status); 0 passed, 1 failed"
  exit 1
fi

log=$project/suite.log
set +e
(cd "$project" && run_engine 600 --headless --path . -s res://suite/runner.gd -- "$@") >"$log" 2>&1
status=$?
set -e
cat "$log"
# A line a case expected (the runner names each one) passes too.
problems=$(engine_problems "$log" "$project/scan-2.log" "$project/help.log" |
  while IFS= read -r hit; do
    grep -qF -- "expected engine output: $hit (" "$log" || echo "$hit"
  done || true)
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
