// The yardstick: one emission of each payload the other benchmarks produce, first as a bare
// deferred call with its arguments already built, then through the library's emitter, which
// builds the argument Variants itself.
#include <benchmark/benchmark.h>

#include <utility>

#include "bench_loop.hpp"
#include "payloads.hpp"
#include "probe.hpp"
#include "zo/bluetooth/uuid.hpp"

namespace zo::bench {
namespace {

const std::string kId = crowdIdentifier(42).string();
const char *const kPowerMeasurement = "00002a63-0000-1000-8000-00805f9b34fb";

template <std::size_t N, std::size_t... I>
void postBuilt(godot::Object *object, const godot::StringName &method, const godot::Variant &name,
               const godot::Variant (&built)[N], std::index_sequence<I...>) {
    object->call_deferred(method, name, built[I]...);
}

template <typename... Args>
void bareDeferredCall(benchmark::State &state, const char *signal, const Args &...args) {
    Stage stage;
    const godot::StringName emitSignal("emit_signal");
    const godot::Variant name{godot::StringName(signal)};
    const godot::Variant built[] = {godot::Variant(args)...};
    godot::Object *object = stage.object();
    eventLoop(state, stage, [&](std::int64_t) {
        // Same arity as the payload; the Variants are built once, outside the loop.
        postBuilt(object, emitSignal, name, built, std::index_sequence_for<Args...>{});
    });
}

template <typename... Args>
void emitterEmit(benchmark::State &state, const char *signal, const Args &...args) {
    Stage stage;
    std::shared_ptr<Emitter> emitter = stage.emitter();
    eventLoop(state, stage, [&](std::int64_t) { emitter->emit(signal, args...); });
}

void BM_DeferredDeviceFound(benchmark::State &state) {
    DeviceFoundArgs a = deviceFoundArgs(kId, trainerAdvertisement(42), crowdRssi(42));
    bareDeferredCall(state, "device_found", a.id, a.name, static_cast<std::int64_t>(a.rssi), a.adv);
}
void BM_EmitDeviceFound(benchmark::State &state) {
    DeviceFoundArgs a = deviceFoundArgs(kId, trainerAdvertisement(42), crowdRssi(42));
    emitterEmit(state, "device_found", a.id, a.name, a.rssi, a.adv);
}

// The broader yardstick: the payload's engine values built from native ones, then emitted.
void BM_BuildAndEmitDeviceFound(benchmark::State &state) {
    const NativeDeviceFound native =
        nativeDeviceFound(kId, trainerAdvertisement(42), crowdRssi(42));
    Stage stage;
    std::shared_ptr<Emitter> emitter = stage.emitter();
    eventLoop(state, stage, [&](std::int64_t) {
        DeviceFoundArgs a = buildDeviceFound(native);
        emitter->emit("device_found", a.id, a.name, a.rssi, a.adv);
    });
}

void BM_DeferredValueReceived(benchmark::State &state) {
    ValueArgs a = valueArgs(kId, kPowerMeasurement, powerMeasurement(1));
    bareDeferredCall(state, "value_received", a.id, a.charUuid, a.bytes);
}
void BM_EmitValueReceived(benchmark::State &state) {
    ValueArgs a = valueArgs(kId, kPowerMeasurement, powerMeasurement(1));
    emitterEmit(state, "value_received", a.id, a.charUuid, a.bytes);
}

void BM_BuildAndEmitValueReceived(benchmark::State &state) {
    const bt::Bytes bytes = powerMeasurement(1);
    const std::string uuid = kPowerMeasurement;
    Stage stage;
    std::shared_ptr<Emitter> emitter = stage.emitter();
    eventLoop(state, stage, [&](std::int64_t) {
        ValueArgs a = valueArgs(kId, uuid, bytes);
        emitter->emit("value_received", a.id, a.charUuid, a.bytes);
    });
}

void BM_DeferredOpCompleted(benchmark::State &state) {
    bareDeferredCall(state, "op_completed", godot::String(kId.c_str()), std::int64_t{7}, true,
                     godot::String());
}
void BM_EmitOpCompleted(benchmark::State &state) {
    emitterEmit(state, "op_completed", godot::String(kId.c_str()), std::int32_t{7}, true,
                godot::String());
}

}  // namespace
}  // namespace zo::bench

BENCHMARK(zo::bench::BM_DeferredDeviceFound)->Name("baseline/deferred_call/device_found");
BENCHMARK(zo::bench::BM_EmitDeviceFound)->Name("baseline/emit/device_found");
BENCHMARK(zo::bench::BM_BuildAndEmitDeviceFound)->Name("baseline/build_and_emit/device_found");
BENCHMARK(zo::bench::BM_DeferredValueReceived)->Name("baseline/deferred_call/value_received");
BENCHMARK(zo::bench::BM_EmitValueReceived)->Name("baseline/emit/value_received");
BENCHMARK(zo::bench::BM_BuildAndEmitValueReceived)->Name("baseline/build_and_emit/value_received");
BENCHMARK(zo::bench::BM_DeferredOpCompleted)->Name("baseline/deferred_call/op_completed");
BENCHMARK(zo::bench::BM_EmitOpCompleted)->Name("baseline/emit/op_completed");
