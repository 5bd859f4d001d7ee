#!/usr/bin/env bash
# Builds the addon package for the platform this runs on: the addons/zo_ble/ folder a game
# project copies (zo_ble.gdextension, bin/ with the library, doc_classes/, examples/), laid out
# by `cmake --install`, and a zip of it; then checks both against the .gdextension entries.
# Usage: scripts/package.sh [build dir, default build-package] [cmake options...]
#   bash scripts/package.sh build-package -DZO_GODOT_CPP_DIR=/path/to/godot-cpp
# The bindings are the checkout ../shared/engine/godot-cpp beside this one where there is one,
# else what the options name, else the pinned commit fetched by the build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
shift || true
bash scripts/deps.sh

checkout=()
[ -f ../shared/engine/godot-cpp/binding_generator.py ] &&
  checkout=("-DZO_GODOT_CPP_DIR=$(cd ../shared/engine/godot-cpp && pwd)")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZO_BUILD_TESTS=OFF \
  -DZO_BUILD_EXAMPLES=OFF "${checkout[@]}" "$@"
cmake --build "$build" --target zo_ble zo_ble_room

# What the build made: platform, architecture tag, library name, version.
# shellcheck disable=SC1091
. "$build/package/package.env"

# zip_addon <install component> <addon folder name> <zip name> <stage>: the component laid out
# by `cmake --install` in <stage>, zipped, and both checked against its .gdextension entries.
zip_addon() {
  local component=$1 addon=$2 zip=$3 stage=$4
  local unzipped=$stage-unzipped
  rm -rf "$stage" "$build/package/$zip.zip" "$unzipped"
  cmake --install "$build" --prefix "$stage" --component "$component" --strip
  (cd "$stage" && cmake -E tar cf "../$zip.zip" --format=zip addons)
  bash scripts/check_package.sh "$stage/addons/$addon" "$platform" "$arch"
  # The zip holds the same folder.
  mkdir -p "$unzipped"
  (cd "$unzipped" && cmake -E tar xf "../$zip.zip")
  diff -r "$stage" "$unzipped" >/dev/null ||
    { echo "package: $zip.zip differs from the folder it was made from" >&2; exit 1; }
  echo "package: $build/package/$zip.zip ($stage/addons/$addon)"
}

zip_addon addon zo_ble "zo_ble-$version-$platform-$arch" "$build/package/stage"

# The virtual room's addon, zipped and checked the same way, except that its library must hold
# the simulations the shipped one must not, and stay loaded until the process ends (its
# queues' threads may outlive the engine's unloading of extensions).
zip_addon room zo_ble_room "zo_ble_room-$version-$platform-$arch" "$build/package/room-stage"
for library in "$build"/bin/libzo_ble_room.*.so; do
  if bash scripts/check_no_simulation.sh "$library" "$build" >/dev/null 2>&1; then
    echo "package: $library holds no simulation: it is not the virtual room" >&2
    exit 1
  fi
  readelf -d "$library" | grep -q NODELETE ||
    { echo "package: $library may be unloaded while its threads run (link it with -z nodelete)" >&2; exit 1; }
done
echo "package: the room addon is the virtual room: never ship it"
