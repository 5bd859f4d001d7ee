// One simulated power meter notifying as fast as the central's thread-backed queue takes it,
// through a ZoBle object loaded in the host, to a script's handler on the host's own thread
// (this one), which flushes deferred calls in a loop as the engine's main thread would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/entry.hpp"
#include "end_to_end.hpp"
#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/string.hpp"
#include "zo/bluetooth/sim/radio.hpp"
#include "zo/host/engine.hpp"

namespace zo::bench {
namespace {

using Clock = std::chrono::steady_clock;

const char *const kMeter = "E2E00000-0000-4000-8000-000000000001";
constexpr std::int64_t kNotifications = 1000000;

std::int64_t nanosNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

bt::Uuid uuid(const char *text) {
    return *bt::Uuid::fromString(text);
}

bt::sim::PeripheralSpec powerMeter() {
    bt::sim::PeripheralSpec spec;
    spec.identifier = *bt::Identifier::parse(kMeter);
    spec.name = "Power";
    spec.advertisement.localName = "Power";
    spec.known = true;
    spec.services = {{uuid("1818"), {{uuid("2A63"), bt::kPropertyNotify, std::nullopt}}}};
    return spec;
}

// The measurement carries its sequence number and the time the radio sent it, then padding
// up to the 20 bytes of a default-MTU notification.
bt::Bytes stamped(std::int64_t sequence) {
    bt::Bytes bytes(20, 0);
    const std::int64_t stamp = nanosNow();
    std::memcpy(bytes.data(), &sequence, sizeof sequence);
    std::memcpy(bytes.data() + 8, &stamp, sizeof stamp);
    return bytes;
}

// The argument: notifications on their way (sent, not yet handled) at most. The producer
// waits for the pipeline rather than piling an unbounded backlog onto the queue, so a
// notification's latency includes its wait behind at most that many others.
void BM_Notifications(benchmark::State &state) {
    const std::int64_t inFlight = state.range(0);
    bt::sim::Radio &radio = bt::sim::Radio::shared();
    radio.reset();
    radio.addPeripheral(powerMeter());
    const godot::String id(kMeter);

    host::Engine engine;
    if (!engine.load(&zo_ble_library_init)) {
        state.SkipWithError("the library did not load");
        return;
    }
    host::Object ble = engine.instantiate("ZoBle");
    bool connected = false;
    bool discovered = false;
    bool subscribed = false;
    engine.observe(ble, "connection_changed",
                   [&](const host::Args &args) { connected = static_cast<bool>(args[1]); });
    engine.observe(ble, "services_discovered", [&](const host::Args &) { discovered = true; });
    engine.observe(ble, "op_completed",
                   [&](const host::Args &args) { subscribed = static_cast<bool>(args[2]); });

    // Written by the handler on this thread, read by the producer.
    std::atomic<std::int64_t> handled{0};
    std::vector<std::int64_t> latency(static_cast<std::size_t>(kNotifications), 0);
    std::int64_t outOfOrder = 0;
    engine.observe(ble, "value_received", [&](const host::Args &args) {
        const godot::PackedByteArray bytes = args[2];
        const std::int64_t now = nanosNow();
        const std::uint8_t *data = bytes.ptr();
        if (data == nullptr || bytes.size() < 16) {
            ++outOfOrder;
            return;
        }
        std::int64_t sequence = 0;
        std::int64_t stamp = 0;
        std::memcpy(&sequence, data, sizeof sequence);
        std::memcpy(&stamp, data + 8, sizeof stamp);
        const std::int64_t expected = handled.load(std::memory_order_relaxed);
        if (sequence != expected || sequence >= kNotifications) {
            ++outOfOrder;
            return;
        }
        latency[static_cast<std::size_t>(sequence)] = now - stamp;
        handled.store(expected + 1, std::memory_order_release);
    });

    engine.call(ble, "connect_device", {id});
    if (!flushUntil(
            engine, [&] { return connected; }, 10)) {
        state.SkipWithError("the power meter did not connect");
        return;
    }
    engine.call(ble, "discover", {id});
    if (!flushUntil(
            engine, [&] { return discovered; }, 10)) {
        state.SkipWithError("the power meter's services were not discovered");
        return;
    }
    engine.call(ble, "subscribe", {id, godot::String("2A63"), true});
    if (!flushUntil(
            engine, [&] { return subscribed; }, 10)) {
        state.SkipWithError("the subscription failed");
        return;
    }

    const bt::Identifier meter = *bt::Identifier::parse(kMeter);
    const bt::Uuid measurement = uuid("2A63");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::thread producer([&] {
            for (std::int64_t sequence = 0; sequence < kNotifications; ++sequence) {
                while (sequence - handled.load(std::memory_order_acquire) >= inFlight) {
                    std::this_thread::yield();
                }
                radio.notify(meter, measurement, stamped(sequence));
            }
        });
        const bool complete = flushUntil(
            engine, [&] { return handled.load() == kNotifications; }, 60);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        producer.join();
        state.SetIterationTime(seconds);
        if (!complete) {
            state.SkipWithError("notifications were lost");
        }
    }
    engine.flush();

    std::vector<std::int64_t> sorted(latency.begin(),
                                     latency.begin() + static_cast<std::ptrdiff_t>(handled.load()));
    std::sort(sorted.begin(), sorted.end());
    state.counters["notifications"] = static_cast<double>(kNotifications);
    state.counters["per_second"] = static_cast<double>(handled.load()) / seconds;
    state.counters["lost"] = static_cast<double>(kNotifications - handled.load());
    state.counters["out_of_order"] = static_cast<double>(outOfOrder);
    state.counters["in_flight_max"] = static_cast<double>(inFlight);
    latencyCounters(state, sorted);

    ble.unref();
    engine.flush();
    radio.reset();
}

}  // namespace
}  // namespace zo::bench

BENCHMARK(zo::bench::BM_Notifications)
    ->Name("end_to_end/notifications")
    ->ArgName("in_flight")
    ->Arg(8)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
