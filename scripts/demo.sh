#!/usr/bin/env bash
# Builds the library and plays the demo: the Godot project examples/demo/ in the engine, headless,
# on the virtual room addon (laid into the project, which the editor can then open). Where no
# engine is found, the host demo plays the same story instead: a C++ program standing in for the
# game script, through the project's own engine host. The first line says which one runs.
# Usage: scripts/demo.sh [--window] [--host] [host demo options: --seconds N --quiet]
#   --window  the project with a display (xvfb-run -a bash scripts/demo.sh --window, or a desktop)
#   --host    the host demo even where there is an engine
set -euo pipefail
cd "$(dirname "$0")/.."
project=()
host=0
while [ $# -gt 0 ]; do
  case "$1" in
    --window) project+=(--window); shift ;;
    --host) host=1; shift ;;
    *) break ;;
  esac
done
bash scripts/deps.sh
mapfile -t bindings < <(bash scripts/bindings.sh gcc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZO_WERROR=ON "${bindings[@]}" >/dev/null
if [ $host -eq 0 ] && godot=$(bash scripts/find_godot.sh build 2>/dev/null); then
  echo "demo: the Godot project examples/demo/ in $("$godot" --headless --version 2>/dev/null | tail -n 1) ($godot), on the virtual room"
  cmake --build build -j "$(nproc)" --target zo_ble_room >/dev/null
  exec bash scripts/run_demo_project.sh build "${project[@]}"
fi
echo "demo: no Godot engine found (set GODOT, put godot on PATH or place the archive in" \
  "../shared/engine/): the host demo plays the story instead"
cmake --build build -j "$(nproc)" --target zo_demo >/dev/null
./build/examples/zo_demo "$@"
