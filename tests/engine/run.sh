#!/usr/bin/env bash
# The engine suite: a game project holding the addon as this build installs it, scanned by the
# editor and then played headless by the real engine, which runs the GDScript cases of
# project/suite/cases/. Passes when the cases all pass and the engine printed no error, no
# script error and no leaked instance.
# Usage: tests/engine/run.sh <build dir> [case names...]
# The engine is $GODOT, else godot on PATH, else the archive beside this checkout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
shift
godot=$(bash "$root/scripts/find_godot.sh" "$build") || {
  echo "engine suite: no engine to run in; 0 passed, 1 failed"
  exit 1
}
"$godot" --headless --version

# The fallback cases expect a machine without BlueZ and Avahi: no system bus, unless the caller
# points the suite at one. They also need to know which DNS-SD backend the library was built with.
export DBUS_SYSTEM_BUS_ADDRESS=${DBUS_SYSTEM_BUS_ADDRESS:-unix:path=/nonexistent/zo-no-system-bus}
ZO_SUITE_DNSSD=$(sed -n 's/^ZO_DNSSD_BACKEND:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null ||
  true)
export ZO_SUITE_DNSSD

project=$build/engine-suite
rm -rf "$project"
mkdir -p "$project"
cp -r "$here/project/." "$project/"
cmake --install "$build" --prefix "$project" --component addon >/dev/null

# The editor's first scan of a new project writes .godot/ (extension_list.cfg among it); the
# engine itself may crash at the end of that first run, so only the second one is judged.
(cd "$project" && timeout 120 "$godot" --headless --editor --quit >"$project/scan-1.log" 2>&1) \
  >/dev/null 2>&1 || true
if ! (cd "$project" && timeout 120 "$godot" --headless --editor --quit >"$project/scan-2.log" 2>&1); then
  cat "$project/scan-2.log"
  echo "engine suite: the editor could not open the project; 0 passed, 1 failed"
  exit 1
fi
grep -qxF "res://addons/zo_ble/zo_ble.gdextension" "$project/.godot/extension_list.cfg" || {
  echo "engine suite: the editor did not list the addon's extension; 0 passed, 1 failed"
  exit 1
}

# The class reference as the editor shows it: a plugin, enabled for this one run of the editor,
# opens each class's help page and checks that every member has its description.
mkdir -p "$project/addons/zo_suite_help"
cp "$here/editor_help/plugin.cfg" "$here/editor_help/plugin.gd" "$project/addons/zo_suite_help/"
cp "$project/project.godot" "$project/project.godot.suite"
printf '\n[editor_plugins]\n\nenabled=PackedStringArray("res://addons/zo_suite_help/plugin.cfg")\n' \
  >>"$project/project.godot"
set +e
(cd "$project" && timeout 300 "$godot" --headless --editor --path . >"$project/help.log" 2>&1)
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
(cd "$project" && timeout 600 "$godot" --headless --path . -s res://suite/runner.gd -- "$@") \
  >"$log" 2>&1
status=$?
set -e
cat "$log"
# What the engine prints for a script error, an engine error or an instance left at exit; the
# editor build here has no fontconfig and says so each time it draws text (the engine's, not ours).
problems=$(grep -E "^(SCRIPT )?ERROR:|Leaked instance|leaked at exit|Orphan StringName|ObjectDB instances" \
  "$log" "$project/scan-2.log" "$project/help.log" | grep -vF "compiled without fontconfig" || true)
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
