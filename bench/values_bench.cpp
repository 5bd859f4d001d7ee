// Value updates of a characteristic: a notification that no read waits for, and the reply to
// a read while reads of 100 other keys are pending.
#include <benchmark/benchmark.h>

#include "bench_loop.hpp"
#include "links.hpp"

namespace zo::bench {
namespace {

constexpr char kRead = 'r';

bool sameValuePayload(const host::Engine::PendingCall &call, const PowerMeterLink &link) {
    const ValueArgs expected = valueArgs(link.id, kPowerMeasurementText, powerMeasurement(1));
    return call.args.size() == 4 &&
           call.args[0] == godot::Variant(godot::StringName("value_received")) &&
           call.args[1] == godot::Variant(expected.id) &&
           call.args[2] == godot::Variant(expected.charUuid) &&
           call.args[3] == godot::Variant(expected.bytes);
}

void BM_Notification(benchmark::State &state) {
    PowerMeterLink link;
    link.valueUpdate();
    const auto calls = link.stage.pendingCalls();
    if (calls.size() != 1 || !sameValuePayload(calls[0], link)) {
        state.SkipWithError("the notification's payload differs from the baseline's");
        return;
    }
    link.stage.drain();
    const std::int64_t emitted =
        eventLoop(state, link.stage, [&](std::int64_t) { link.valueUpdate(); });
    if (emitted != static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("a notification was not emitted once");
    }
}

// Each iteration is one read's match on the queue: its pending entry pushed (as the request's
// work does), then the value update that completes it.
void BM_ReadCompletion(benchmark::State &state) {
    PowerMeterLink link;
    constexpr int kOtherKeys = 100;
    std::int32_t op = 2;
    for (int i = 0; i < kOtherKeys; ++i) {
        const std::string other = crowdIdentifier(1000 + i).string();
        PendingOpsAccess::pushOp(*link.central, op++,
                                 PendingOpsAccess::opKey(other, kRead, kPowerMeasurementText));
    }
    const std::string key = PendingOpsAccess::opKey(link.id, kRead, kPowerMeasurementText);
    const std::int64_t emitted = eventLoop(state, link.stage, [&](std::int64_t) {
        PendingOpsAccess::pushOp(*link.central, op++, key);
        link.valueUpdate();
    });
    if (emitted != 2 * static_cast<std::int64_t>(state.iterations()) ||
        PendingOpsAccess::pendingKeys(*link.central) != kOtherKeys) {
        state.SkipWithError("a read was not completed once, after its value");
    }
}

}  // namespace
}  // namespace zo::bench

BENCHMARK(zo::bench::BM_Notification)->Name("values/notification");
BENCHMARK(zo::bench::BM_ReadCompletion)->Name("values/read_completion_100_keys");
