#!/usr/bin/env bash
# Prints the path of a Godot 4.6+ editor to run tests and the demo with: $GODOT (a path), else
# `godot` on PATH, else the engine archive beside the checkout (../shared/engine/) unpacked into
# the given build folder. Exits 1, saying so, when there is none.
# Usage: scripts/find_godot.sh [build dir, default build]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
if [ -n "${GODOT:-}" ]; then
  [ -x "$GODOT" ] || { echo "find_godot: GODOT=$GODOT is not an executable" >&2; exit 1; }
  echo "$GODOT"
  exit 0
fi
if command -v godot >/dev/null 2>&1; then
  command -v godot
  exit 0
fi
archive=$(ls "$root"/../shared/engine/godot-*.linuxbsd.editor.x86_64.xz 2>/dev/null | head -n 1 || true)
if [ -n "$archive" ]; then
  mkdir -p "$build/engine"
  engine=$build/engine/godot
  # Unpacked once per build folder; a newer archive replaces it.
  if [ ! -x "$engine" ] || [ "$archive" -nt "$engine" ]; then
    xz -dc "$archive" >"$engine.part" && chmod +x "$engine.part" && mv "$engine.part" "$engine"
  fi
  echo "$engine"
  exit 0
fi
echo "find_godot: no engine: set GODOT to a Godot 4.6 or later editor, put godot on PATH," \
  "or place the engine archive in ../shared/engine/" >&2
exit 1
