#!/usr/bin/env bash
# The room file as the engine reads it (res://zo_ble_room.json): a good file is the room a game
# sees; a refused one is one warning naming the line and the key, and the default room plays.
# Usage: tests/room/engine/room_file.sh <build dir>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
project=$build/room-file-project
rm -rf "$project"
mkdir -p "$project"
printf 'config_version=5\n\n[application]\n\nconfig/name="room file"\n' >"$project/project.godot"
cp "$here/probe.gd" "$project/"
godot=$(bash "$root/scripts/room_project.sh" "$build" "$project")
failures=0

# Runs the probe with this room file (none: no file) and checks its output for each pattern:
# "=text" exactly once, "!text" never, "text" at least once.
check() {
  local name=$1 file=$2
  shift 2
  rm -f "$project/zo_ble_room.json"
  [ "$file" = none ] || printf '%s' "$file" >"$project/zo_ble_room.json"
  local out pattern count ok
  out=$(cd "$project" && timeout 60 "$godot" --headless -s probe.gd 2>&1) || true
  for pattern in "$@"; do
    case "$pattern" in
      =*) count=$(grep -cF -- "${pattern:1}" <<<"$out" || true); ok=$([ "$count" -eq 1 ] && echo 1 || echo 0) ;;
      !*) count=$(grep -cF -- "${pattern:1}" <<<"$out" || true); ok=$([ "$count" -eq 0 ] && echo 1 || echo 0) ;;
      *) count=$(grep -cF -- "$pattern" <<<"$out" || true); ok=$([ "$count" -ge 1 ] && echo 1 || echo 0) ;;
    esac
    if [ "$ok" -ne 1 ]; then
      echo "room_file: $name: '$pattern' seen $count times"
      failures=$((failures + 1))
    fi
  done
  [ "$failures" -eq 0 ] || echo "$out"
}

check "no file" none \
  "playing the default room (no res://zo_ble_room.json)" "found: Pulse Strap 4D -58" "!WARNING"
check "the game's room" '{"peripherals": [{"id": "11111111-2222-4333-8444-555555555555",
  "name": "Probe Strap", "rssi": -33, "services": ["180D"]}]}' \
  "diagnostic: virtual room: ZoBle, ZoBonjour and ZoShare run on a simulated radio, LAN and share sheet, playing res://zo_ble_room.json" \
  "found: Probe Strap -33" "!Pulse Strap 4D" "!WARNING"
check "a refused room" '{
  "peripherals": [
    {"id": "11111111-2222-4333-8444-555555555555", "rssi": "loud"}
  ]
}' \
  "=WARNING: zo_ble_room: virtual room: ZoBle, ZoBonjour and ZoShare run on a simulated radio, LAN and share sheet, playing the default room, because res://zo_ble_room.json line 3: peripherals[0].rssi: expected a number" \
  "=diagnostic: virtual room: ZoBle, ZoBonjour and ZoShare run on a simulated radio, LAN and share sheet, playing the default room, because res://zo_ble_room.json line 3" \
  "found: Pulse Strap 4D -58"
check "not JSON at all" $'\x01\x02garbage' \
  "=WARNING: zo_ble_room: virtual room: ZoBle, ZoBonjour and ZoShare run on a simulated radio, LAN and share sheet, playing the default room, because res://zo_ble_room.json line 1: unexpected character byte 0x01" \
  "found: Pulse Strap 4D -58"

if [ "$failures" -ne 0 ]; then
  echo "room_file: $failures problem(s)"
  exit 1
fi
echo "room_file: the engine reads the room file, and refuses a bad one with the default room"
