#!/usr/bin/env bash
# Writes a screenshot of the demo's Godot project running on the virtual room: the engine with a
# display (Xvfb, OpenGL through Mesa's software renderer) saves its own window a few seconds in.
# Usage: scripts/screenshot.sh [file, default docs/demo.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/demo.png}")
mkdir -p "$(dirname "$out")"
bash scripts/deps.sh
for p in xvfb xauth; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ -n "${missing[*]:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
mapfile -t bindings < <(bash scripts/bindings.sh gcc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZO_WERROR=ON "${bindings[@]}" >/dev/null
cmake --build build -j "$(nproc)" --target zo_ble_room >/dev/null
# 1152x648 is the project's window; the screen is a little larger so that it fits whole.
xvfb-run -a -s "-screen 0 1280x720x24" \
  bash scripts/run_demo_project.sh build --window -- "--screenshot=$out"
echo "screenshot: $out"
