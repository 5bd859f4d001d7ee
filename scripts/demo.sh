#!/usr/bin/env bash
# Builds the library and runs the demo: a game script on the simulated platforms.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
mapfile -t bindings < <(bash scripts/bindings.sh gcc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZO_WERROR=ON "${bindings[@]}"
cmake --build build -j "$(nproc)" --target zo_demo
./build/examples/zo_demo "$@"
