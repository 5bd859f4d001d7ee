#!/usr/bin/env python3
"""Prints the engine benchmark's figures (one JSON file per run of bench.gd) as tables: per
event kind and rate, p50/p99 per event and heap allocations per event of each source, ours as
ratios to the GDScript floor and the godot-cpp floor; and the frame budget at 60 fps."""
import json
import pathlib
import sys

FRAME_NS = 1e9 / 60


def load(folder):
    runs = {}
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        run = json.loads(path.read_text())
        runs[(run["source"], run["kind"], int(run["rate"]))] = run
    return runs


def allocations_per_event(run, idle):
    # The process's allocations in the run, less what the idle engine makes in as many frames.
    per_frame = idle["allocations"] / max(idle["frames"], 1) if idle else 0
    extra = run["allocations"] - per_frame * run["frames"]
    return max(extra, 0) / max(run["events"], 1)


def main(folder):
    runs = load(folder)
    idle = runs.get(("cpp", "idle", 0))
    print("| event | rate/s | source | events | p50 ns | p99 ns | allocs/event | p50 vs GDScript | p50 vs godot-cpp |")
    print("|---|---:|---|---:|---:|---:|---:|---:|---:|")
    for (source, kind, rate), run in sorted(runs.items(), key=lambda r: (r[0][1], r[0][2], r[0][0])):
        if kind == "idle":
            continue
        script = runs.get(("gdscript", kind, rate))
        native = runs.get(("cpp", kind, rate))
        ratio = lambda floor: f"{run['p50_ns'] / floor['p50_ns']:.2f} x" if floor and floor["p50_ns"] else ""
        print(f"| {kind} | {rate} | {source} | {run['events']} | {run['p50_ns']} | {run['p99_ns']} | "
              f"{allocations_per_event(run, idle):.1f} | {ratio(script) if source == 'ours' else ''} | "
              f"{ratio(native) if source == 'ours' else ''} |")
    print()
    print("Frame budget (60 fps): share of a 16.7 ms frame in delivery, longest flush, longest frame")
    print("| run | events/s | busy per frame | share | longest flush | longest frame |")
    print("|---|---:|---:|---:|---:|---:|")
    for (source, kind, rate), run in sorted(runs.items()):
        if rate < 20000 and kind not in ("frame_budget",):
            continue
        per_second = run["events"] / max(run["seconds"], 1e-9)
        print(f"| {source} {kind} | {per_second:,.0f} | {run['busy_ns_per_frame'] / 1e3:.1f} us | "
              f"{run['busy_ns_per_frame'] / FRAME_NS * 100:.2f} % | {run['longest_flush_ns'] / 1e3:.1f} us | "
              f"{run['longest_frame_ns'] / 1e6:.2f} ms |")


if __name__ == "__main__":
    main(sys.argv[1])
