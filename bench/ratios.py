#!/usr/bin/env python3
"""Reads the benchmark JSON files and prints every figure, the ratios against the emission
baselines of the same run, the cost at the radio's practical ceiling and the end-to-end
figures, each with its target.

    python3 bench/ratios.py build-bench/bench/events.json build-bench/bench/end_to_end.json

Exits 1 with --strict when a target is missed."""

import json
import sys

# 20 links, each notifying 1,000 times a second.
CEILING_LINKS = 20
CEILING_RATE = 1000
CEILING_BUDGET = 0.02  # of one core


def load(paths):
    """Benchmark name -> run; the median of repetitions where there are several."""
    runs = {}
    context = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        context[path] = data.get("context", {})
        for b in data["benchmarks"]:
            name = b.get("run_name", b["name"])
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    runs[name] = b
            else:
                runs.setdefault(name, b)
    return runs, context


def ns(run):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
    return run["real_time"] * scale


def main(argv):
    strict = "--strict" in argv
    paths = [a for a in argv if not a.startswith("--")]
    if not paths:
        print(__doc__)
        return 2
    runs, context = load(paths)
    for path, c in context.items():
        print(f"{path}: {c.get('date', '?')}, {c.get('num_cpus', '?')} CPUs, "
              f"build {c.get('zo_build', '?')}")

    print("\nFigures (median where repeated)")
    for name, run in runs.items():
        extra = {k: v for k, v in run.items()
                 if k in ("allocs", "platform_id_text_allocs", "emissions")}
        shown = ", ".join(f"{k} {v:g}" for k, v in extra.items())
        print(f"  {name:52s} {ns(run):12.1f} ns  {shown}")

    missed = []

    def get(name):
        run = runs.get(name)
        if run is None:
            print(f"  (missing: {name})")
        return run

    def ratio(label, event, baseline, limit):
        e, b = get(event), get(baseline)
        if e is None or b is None:
            missed.append(label)
            return
        r = ns(e) / ns(b)
        verdict = "met" if r <= limit else "MISSED"
        if r > limit:
            missed.append(label)
        print(f"  {label:44s} {ns(e):8.1f} / {ns(b):7.1f} ns = {r:5.2f} x "
              f"(target <= {limit} x: {verdict})")

    def info(label, event, baseline):
        e, b = get(event), get(baseline)
        if e is not None and b is not None:
            print(f"  {label:44s} {ns(e):8.1f} / {ns(b):7.1f} ns = {ns(e) / ns(b):5.2f} x")

    print("\nRatios against the emitter's emission of the same payload (the targets)")
    ratio("dropped advertisement", "discovery/dropped", "baseline/emit/device_found", 0.25)
    ratio("reported advertisement", "discovery/reported", "baseline/emit/device_found", 2.0)
    ratio("notification to value_received", "values/notification",
          "baseline/emit/value_received", 1.3)

    if "bluez/decode_advertisement" in runs:
        print("\nThe BlueZ backend's own decode against the library's callback for the same event")
        ratio("BlueZ advertisement change", "bluez/decode_advertisement", "discovery/reported", 1.0)
        # Notifications come off D-Bus where BlueZ hands out a socket; this is StartNotify's path.
        ratio("BlueZ value notification (StartNotify)", "bluez/decode_notification",
              "values/notification", 1.5)
        print("  where the notification's time goes, against the same callback:")
        info("  the reading", "bluez/read_notification_arguments", "values/notification")
        info("  the central's part alone", "bluez/central_notification", "values/notification")

    print("\nThe same against the bare deferred call (arguments already built)")
    info("dropped advertisement", "discovery/dropped", "baseline/deferred_call/device_found")
    info("reported advertisement", "discovery/reported", "baseline/deferred_call/device_found")
    info("notification to value_received", "values/notification",
         "baseline/deferred_call/value_received")

    print("\nThe same against building the payload's engine values from native ones and "
          "emitting them")
    info("dropped advertisement", "discovery/dropped", "baseline/build_and_emit/device_found")
    info("reported advertisement", "discovery/reported", "baseline/build_and_emit/device_found")
    info("notification to value_received", "values/notification",
         "baseline/build_and_emit/value_received")

    dropped = runs.get("discovery/dropped")
    if dropped is not None:
        # Counted over the whole callback, the platform calls it makes included, so zero here
        # means zero in the library's own code.
        total = dropped.get("allocs", float("nan"))
        verdict = "met" if total == 0 else "MISSED"
        if total != 0:
            missed.append("dropped allocations")
        print(f"\nDropped advertisement: {total:g} heap allocations per callback, platform "
              f"calls included (target 0 in the library's own code: {verdict}); asking the "
              f"platform for a peripheral's id text would cost "
              f"{dropped.get('platform_id_text_allocs', float('nan')):g} of its own")

    note = get("values/notification")
    bare = get("baseline/deferred_call/value_received")
    if note is not None:
        rate = CEILING_LINKS * CEILING_RATE
        whole = rate * ns(note) * 1e-9
        verdict = "met" if whole < CEILING_BUDGET else "MISSED"
        if whole >= CEILING_BUDGET:
            missed.append("ceiling")
        print(f"\nRadio's practical ceiling: {CEILING_LINKS} links x {CEILING_RATE}/s = "
              f"{rate} notifications/s")
        print(f"  whole callback, emission included: {rate} x {ns(note):.1f} ns = "
              f"{whole * 1e3:.2f} ms per second = {whole * 100:.2f} % of one core "
              f"(target < {CEILING_BUDGET * 100:g} %: {verdict})")
        if bare is not None:
            own = rate * (ns(note) - ns(bare)) * 1e-9
            print(f"  without the engine's bare deferred call ({ns(bare):.1f} ns): "
                  f"{rate} x {ns(note) - ns(bare):.1f} ns = {own * 100:.2f} % of one core")

    e2e = next((r for n, r in runs.items() if n.startswith("end_to_end/")), None)
    for name, run in runs.items():
        if not name.startswith("end_to_end/"):
            continue
        print(f"\nEnd to end ({name}): {run['notifications']:.0f} notifications, "
              f"at most {run['in_flight_max']:.0f} in flight")
        checks = [
            ("sustained", f"{run['per_second']:.0f} notifications/s", run["per_second"] >= 100000,
             ">= 100000/s"),
            ("p99 latency", f"{run['p99_us']:.1f} us (p50 {run['p50_us']:.1f} us, "
             f"max {run['max_us']:.1f} us)", run["p99_us"] < 1000, "< 1000 us"),
            ("lost", f"{run['lost']:.0f}", run["lost"] == 0, "0"),
            ("out of order", f"{run['out_of_order']:.0f}", run["out_of_order"] == 0, "0"),
        ]
        for label, value, ok, target in checks:
            if not ok:
                missed.append(f"{name} {label}")
            print(f"  {label:14s} {value} (target {target}: {'met' if ok else 'MISSED'})")
    if e2e is None:
        print("\n(no end-to-end run in the given files)")

    print("\nTargets missed: " + (", ".join(missed) if missed else "none"))
    return 1 if strict and missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
