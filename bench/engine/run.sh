#!/usr/bin/env bash
# The engine benchmark: lays out bench/engine/project in <build dir>/engine-bench with the addon
# as the build installs it and the benchmark's own extension, lets the editor scan it, then runs
# bench.gd headless once per source, event kind and rate (the process's allocations counted by
# a preloaded counter) and prints the figures and their ratios to the floors (report.py).
# Usage: bench/engine/run.sh <build dir> [--quick]
#   --quick: a few hundred events of a few kinds, to show the project still runs (no figures),
#   and that the library's figures in a room run come from a fair share of its events.
# The engine is $GODOT, else godot on PATH, else the archive beside this checkout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
quick=${2:-}
# shellcheck source=../../tests/engine/common.sh
. "$root/tests/engine/common.sh"
find_engine "$build" >&2 || exit 1
floor_lib=$build/bench/engine/libzo_bench_floor.so
counter=$build/bench/engine/libzo_bench_heap_counter.so
[ -f "$floor_lib" ] && [ -f "$counter" ] || {
  echo "engine bench: build zo_bench_floor and zo_bench_heap_counter first (-DZO_BUILD_BENCH=ON)" >&2
  exit 1
}

# One project per addon: the shipped one, or the room (they share class names).
layout() {
  local project=$1 component=$2 addon=zo_ble
  [ "$component" = room ] && addon=zo_ble_room
  lay_out_project "$build" "$project" "$here/project" "$component"
  mkdir -p "$project/bin"
  cp "$floor_lib" "$project/bin/"
  scan_project "$project" "res://addons/$addon/$addon.gdextension" >&2
}

results=$build/engine-bench-results
rm -rf "$results"
mkdir -p "$results"
# run <project> <name> <kind> <rate> <events per source> [room arguments]
run() {
  local project=$1 name=$2 kind=$3 rate=$4 events=$5
  shift 5
  if ! (cd "$project" && LD_PRELOAD=$counter timeout 600 "$godot" --headless --path . -s res://bench.gd \
    -- "$kind" "$rate" "$events" "$results/$name.json" "$@" >"$results/$name.log" 2>&1); then
    cat "$results/$name.log"
    echo "engine bench: $name failed" >&2
    return 1
  fi
  if grep -E "^(SCRIPT )?ERROR:" "$results/$name.log" | grep -vF "compiled without fontconfig"; then
    echo "engine bench: $name printed errors" >&2
    return 1
  fi
  echo "$name: $(cat "$results/$name.json")"
}

# The room addon as the library's source of the other kinds, one project per room file.
room_lib=$build/bin/libzo_ble_room.linux.x86_64.so
room_base=$build/engine-bench-room
# room_run <kind> <rate> <events> <devices> [scanning] [budget]
room_run() {
  local kind=$1 rate=$2 events=$3 devices=$4 scanning=${5:-} budget=${6:-}
  local project=$room_base-$kind-$rate$budget
  rm -rf "$project"
  cp -r "$room_base" "$project"
  python3 "$here/rooms.py" "$kind" "$rate" $budget >"$project/zo_ble_room.json"
  run "$project" "room-$kind-$rate$budget" "$kind" "$rate" "$events" room "$devices" $scanning
}

shipped=$build/engine-bench
layout "$shipped" addon
kinds=(device_found value_received op_completed service_found)
if [ "$quick" = "--quick" ]; then
  # A few hundred events of each source: the project, its extension and the library still work.
  run "$shipped" quick op_completed 20000 300
  if [ -f "$room_lib" ]; then
    layout "$room_base" room
    # 20 links notifying every millisecond; services every 50 ms, the period of a round of
    # three frames, which a fixed deal of the frames would lock onto.
    room_run value_received 20000 300 20
    room_run service_found 20 60 1
    python3 "$here/report.py" --check "$results"
  fi
  exit 0
fi

# The shipped library (op completions) and the floors of every kind. At 1/s the engine idles
# between events, so the kinds run side by side; then one at a time.
pids=()
for kind in "${kinds[@]}"; do
  run "$shipped" "$kind-1" "$kind" 1 20 & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for kind in "${kinds[@]}"; do run "$shipped" "$kind-100" "$kind" 100 500; done
for kind in "${kinds[@]}"; do run "$shipped" "$kind-20000" "$kind" 20000 60000; done

if [ -f "$room_lib" ]; then
  layout "$room_base" room
  pids=()
  for kind in device_found value_received service_found; do
    room_run "$kind" 1 20 1 & pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  for kind in device_found value_received service_found; do room_run "$kind" 100 500 1; done
  room_run device_found 20000 60000 0
  room_run value_received 20000 60000 20
  room_run service_found 20000 60000 1
  # The frame budget: 20 links at 1,000 notifications/s each and an unfiltered scan of 50 more
  # advertising devices.
  room_run value_received 20000 60000 20 scanning budget
fi
python3 "$here/report.py" "$results" | tee "$results/report.md"
