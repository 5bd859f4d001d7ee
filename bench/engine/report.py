#!/usr/bin/env python3
"""Prints the engine benchmark's figures (one JSON file per event kind and rate, every source
measured in the same process) as tables: p50/p99 per event and heap allocations per event of
each source, ours as ratios to the floors; and the frame budget at 20,000 events/s."""
import json
import pathlib
import sys

FRAME_NS = 1e9 / 60
FLOORS = ("gdscript", "cpp", "deferred", "thread", "fresh")


def delivered_rate(run):
    """The library's events per second over the whole recording: in a room run every event outside
    its own frames is a stray."""
    return (run["sources"]["ours"]["events"] + run["strays"]) / (run["recorded_ns"] / 1e9)


def own_frames_rate(run):
    """The library's events per second of the frames it owned."""
    frames = sum(s["frames"] for s in run["sources"].values())
    ours = run["sources"]["ours"]
    return ours["events"] / (run["recorded_ns"] / 1e9 * ours["frames"] / max(frames, 1))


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
    print("Room runs: the rate the library delivered, in every frame of the run (its own frames and the")
    print("strays), and in its own frames alone (what its figures are taken from)")
    print()
    print("| run | room file's rate/s | delivered/s | in its own frames/s |")
    print("|---|---:|---:|---:|")
    for run in runs:
        if not run.get("room") or "recorded_ns" not in run:
            continue
        print(f"| {run['name']} | {int(run['rate'])} | {delivered_rate(run):.1f} | {own_frames_rate(run):.1f} |")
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


def check(folder):
    """Fails when a room run's figures come from an unfair share of the library's events: its own
    frames must see about the rate it delivered. Runs of under a second of its own frames are too
    short to tell."""
    failed = False
    for path in sorted(pathlib.Path(folder).glob("room-*.json")):
        run = json.loads(path.read_text())
        if run["sources"]["ours"]["frames"] < 60:
            continue
        delivered, own = delivered_rate(run), own_frames_rate(run)
        print(f"{path.stem}: delivered {delivered:.1f}/s, {own:.1f}/s in its own frames")
        if not 0.6 <= own / max(delivered, 1e-9) <= 1.4:
            print(f"engine bench: {path.stem}: its own frames see {own:.1f}/s of {delivered:.1f}/s", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1] == "--check":
        sys.exit(check(sys.argv[2]))
    main(sys.argv[1])
