#!/usr/bin/env python3
"""Writes the room file (res://zo_ble_room.json) that makes the room addon produce one event
kind at a rate: python3 rooms.py <kind> <rate> [budget] > zo_ble_room.json. The rate is split
over as few devices as their pace allows, the slower rates on one device:
- notifications: a sensor notifies up to every millisecond, so 20,000/s is 20 links at 1,000/s;
- advertisements: bench.gd's scan for a service restarts in every frame and reports each device
  once per start, so a device is given at most 50 advertisements a second, fewer than the 60
  frames, and each is reported (20,000/s: 400 devices);
- services found: one repeated LAN service, an instance every 1/rate seconds.
"budget": the rate in notifications plus an unfiltered scan of 50 advertising devices."""
import json
import math
import sys

FASTEST = {"device_found": 50, "value_received": 1000}  # events per second of one device


def device(n, **extra):
    return dict({"id": f"{n:08X}-0000-4000-8000-{n:012X}", "rssi": -50 - n % 40}, **extra)


def sensors(count, every):
    # Power meters: a service advertised, a notifying cycling power measurement.
    return [device(n + 1, name=f"Power {n + 1}", services=["1818"], advertise_every=1,
                   gatt=[{"service": "1818", "characteristics": [
                       {"uuid": "2A63", "properties": ["notify"], "every": every,
                        "generator": {"kind": "cycling_power", "min": 150, "max": 300, "period": 20}}]}])
            for n in range(count)]


def main(kind, rate, budget):
    count = max(1, math.ceil(rate / FASTEST.get(kind, 1)))
    every = count / rate
    room = {"peripherals": [], "services": []}
    if kind == "device_found":
        # Reported by a scan for 1818.
        room["peripherals"] = [device(n + 1, name=f"Trainer {n + 1}", services=["1818", "1826"],
                                      manufacturer_data=" ".join(f"{b:02X}" for b in range(20)),
                                      advertise_every=every) for n in range(count)]
    elif kind == "value_received":
        room["peripherals"] = sensors(count, every)
        if budget:
            room["peripherals"] += [device(1000 + n, connectable=False, advertise_every=0.01,
                                           manufacturer_data="4C 00 10 05 0B 1C 8A 2F")
                                    for n in range(50)]
    elif kind == "service_found":
        # One service appearing every 1/rate seconds from 3 s on (after the warm-up), each
        # found once; enough for 40 s, as one repeated entry the room makes as they fall due.
        room["services"] = [{"type": "_bench._tcp", "name": "Lobby", "host": "host.local.",
                             "addresses": ["10.0.0.1"], "port": 7000,
                             "txt": ["players=2", "course=alpe"], "appear": 3,
                             "repeat": {"count": int(rate * 40), "every": 1 / rate}}]
    print(json.dumps(room))


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]), len(sys.argv) > 3 and sys.argv[3] == "budget")
