#!/usr/bin/env python3
"""Prints the engine benchmark's figures (one JSON file per event kind and rate, every source
measured in the same process) as tables: p50/p99 per event and heap allocations per event of
each source, ours as ratios to the floors; and the frame budget at 20,000 events/s."""
import json
import pathlib
import sys

FRAME_NS = 1e9 / 60
FLOORS = ("gdscript", "cpp", "deferred", "thread", "fresh")


def main(folder):
    runs = []
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        run = json.loads(path.read_text())
        run["name"] = path.stem
        runs.append(run)
    runs.sort(key=lambda r: (r["kind"], r["rate"], r["name"]))
    print("Per event, from the deferred call (or the emission) to the handler's return; the handler's")
    print(f"own clock and note ({runs[0]['handler_body_ns']} ns) are inside every figure.")
    print()
    print("| run | rate/s | source | events | p50 ns | p99 ns | allocs/event | p50 / GDScript | p50 / godot-cpp | p50 / deferred | p50 / thread | p50 / fresh |")
    print("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for run in runs:
        sources = run["sources"]
        for name, s in sorted(sources.items()):
            ratios = ["", "", "", "", ""]
            if name == "ours":
                ratios = [f"{s['p50_ns'] / sources[f]['p50_ns']:.2f} x" if f in sources else "" for f in FLOORS]
            print(f"| {run['name']} | {int(run['rate'])} | {name} | {s['events']} | {s['p50_ns']} | "
                  f"{s['p99_ns']} | {s['allocations_per_event']:.2f} | " + " | ".join(ratios) + " |")
        if run.get("strays"):
            print(f"| {run['name']} | {int(run['rate'])} | (arrived in another source's frame) | {run['strays']} | | | | | | | | |")
    print()
    print("Frame budget at 60 fps: delivery time per frame (the events' own times summed), its share of")
    print("a 16.7 ms frame, and the longest delivery in one frame")
    print()
    print("| run | rate/s | source | per frame | share | longest in a frame |")
    print("|---|---:|---|---:|---:|---:|")
    for run in runs:
        if run["rate"] < 20000:
            continue
        for name, s in sorted(run["sources"].items()):
            print(f"| {run['name']} | {int(run['rate'])} | {name} | {s['busy_ns_per_frame'] / 1e3:.1f} us | "
                  f"{s['busy_ns_per_frame'] / FRAME_NS * 100:.2f} % | {s['longest_frame_delivery_ns'] / 1e3:.1f} us |")


if __name__ == "__main__":
    main(sys.argv[1])
