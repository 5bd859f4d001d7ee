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
name="zo_ble-$version-$platform-$arch"

stage=$build/package/stage
rm -rf "$stage" "$build/package/$name.zip" "$build/package/unzipped"
cmake --install "$build" --prefix "$stage" --component addon --strip
(cd "$stage" && cmake -E tar cf "../$name.zip" --format=zip addons)

bash scripts/check_package.sh "$stage/addons/zo_ble" "$platform" "$arch"
# The zip holds the same folder.
mkdir -p "$build/package/unzipped"
(cd "$build/package/unzipped" && cmake -E tar xf "../$name.zip")
diff -r "$stage" "$build/package/unzipped" >/dev/null ||
  { echo "package: $name.zip differs from the folder it was made from" >&2; exit 1; }
echo "package: $build/package/$name.zip ($build/package/stage/addons/zo_ble)"

# The virtual room's addon, zipped and checked the same way, except that its library must hold
# the simulations the shipped one must not, and stay loaded until the process ends (its
# queues' threads may outlive the engine's unloading of extensions).
room_name="zo_ble_room-$version-$platform-$arch"
room_stage=$build/package/room-stage
rm -rf "$room_stage" "$build/package/$room_name.zip" "$build/package/room-unzipped"
cmake --install "$build" --prefix "$room_stage" --component room --strip
(cd "$room_stage" && cmake -E tar cf "../$room_name.zip" --format=zip addons)
bash scripts/check_package.sh "$room_stage/addons/zo_ble_room" "$platform" "$arch"
mkdir -p "$build/package/room-unzipped"
(cd "$build/package/room-unzipped" && cmake -E tar xf "../$room_name.zip")
diff -r "$room_stage" "$build/package/room-unzipped" >/dev/null ||
  { echo "package: $room_name.zip differs from the folder it was made from" >&2; exit 1; }
for library in "$build"/bin/libzo_ble_room.*.so; do
  if bash scripts/check_no_simulation.sh "$library" "$build" >/dev/null 2>&1; then
    echo "package: $library holds no simulation: it is not the virtual room" >&2
    exit 1
  fi
  readelf -d "$library" | grep -q NODELETE ||
    { echo "package: $library may be unloaded while its threads run (link it with -z nodelete)" >&2; exit 1; }
done
echo "package: $build/package/$room_name.zip ($room_stage/addons/zo_ble_room, the virtual room: never ship it)"
