#!/usr/bin/env bash
# Lays the virtual room's addon into a Godot project from a build (`cmake --install --component
# room`) and lets the editor scan the project, which lists the addon in
# .godot/extension_list.cfg; prints the engine's path. Exits 77 when there is no engine.
# Usage: scripts/room_project.sh <build dir> <project dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
project=$(cd "$2" && pwd)
godot=$(bash "$root/scripts/find_godot.sh" "$build") || exit 77
rm -rf "$project/addons/zo_ble_room"
cmake --install "$build" --component room --prefix "$project" >/dev/null
[ -f "$project/addons/zo_ble_room/zo_ble_room.gdextension" ] ||
  { echo "room_project: $build has no room addon to install" >&2; exit 1; }
# The editor's first scan of a fresh project crashes at exit after writing .godot/ (an engine
# fault with any extension); a second scan then finishes.
if [ ! -f "$project/.godot/extension_list.cfg" ]; then
  ("$godot" --headless --path "$project" --editor --quit >/dev/null 2>&1) >/dev/null 2>&1 || true
  ("$godot" --headless --path "$project" --editor --quit >/dev/null 2>&1) >/dev/null 2>&1 || true
fi
grep -q zo_ble_room "$project/.godot/extension_list.cfg" 2>/dev/null || {
  echo "room_project: the editor did not list the room addon in $project/.godot/extension_list.cfg" >&2
  exit 1
}
echo "$godot"
