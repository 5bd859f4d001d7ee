#!/usr/bin/env bash
# Builds godot-cpp once for a compiler, as the library's build configures it, and prints the
# CMake options, one a line, that make a build of the library with that compiler use it:
#   mapfile -t bindings < <(bash scripts/bindings.sh gcc)
#   cmake -S . -B build "${bindings[@]}" ...
# The checkout is $ZO_GODOT_CPP_DIR, else ../shared/engine/godot-cpp beside this checkout.
# Usage: scripts/bindings.sh gcc|clang
set -euo pipefail
cd "$(dirname "$0")/.."
cc=${1:?usage: scripts/bindings.sh gcc|clang}
checkout=${ZO_GODOT_CPP_DIR:-../shared/engine/godot-cpp}
[ -f "$checkout/binding_generator.py" ] || {
  echo "bindings: no godot-cpp checkout at $checkout: set ZO_GODOT_CPP_DIR" >&2
  exit 1
}
checkout=$(cd "$checkout" && pwd)
case $cc in
  gcc) cxx=g++ ;;
  clang) cxx=clang++ ;;
  *) echo "bindings: unknown compiler $cc" >&2; exit 2 ;;
esac
build=$PWD/build-bindings-$cc
# Configured again when it was made from another checkout.
if ! grep -qxF "ZO_GODOT_CPP_DIR:PATH=$checkout" "$build/CMakeCache.txt" 2>/dev/null; then
  rm -rf "$build"
  CC=$cc CXX=$cxx cmake -S cmake/bindings -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZO_GODOT_CPP_DIR:PATH="$checkout" >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
fi
cmake --build "$build" -j "$(nproc)" >"$build.log" 2>&1 || { tail -n 50 "$build.log" >&2; exit 1; }
printf -- "-DZO_GODOT_CPP_DIR=%s\n-DZO_GODOT_CPP_BUILD=%s\n" "$checkout" "$build"
