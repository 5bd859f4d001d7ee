#!/usr/bin/env bash
# Builds everything and runs all tests (plain build, in build/): the unit and script tests on the
# engine stand-in, the library a game loads (built against godot-cpp) and the engine suite that
# loads it in the real engine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
mapfile -t bindings < <(bash scripts/bindings.sh gcc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZO_WERROR=ON "${bindings[@]}"
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure -j "$(nproc)"
