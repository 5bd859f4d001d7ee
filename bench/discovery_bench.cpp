// The discovery callback of an unfiltered scan among a crowd of trainers: an advertisement
// thinned away, and one reported.
#include <benchmark/benchmark.h>

#include "bench_loop.hpp"
#include "crowd.hpp"
#include "zo/dispatch/manual.hpp"

namespace zo::bench {
namespace {

constexpr double kReportWindow = 0.25;

// What asking the platform layer for a peripheral's id text allocates, for comparison: the
// central's callback counts whatever its platform calls allocate too.
double platformIdTextAllocations(const Crowd &crowd) {
    AllocationTally tally;
    tally.start();
    for (const auto &d : crowd.recorder->discoveries) {
        std::string id = d.peripheral->identifier().string();
        benchmark::DoNotOptimize(id);
    }
    tally.stop();
    return static_cast<double>(tally.total()) / kCrowd;
}

// Every advertisement comes within the report window of the last report, with the same name.
void BM_Dropped(benchmark::State &state) {
    Crowd crowd;
    const double idText = platformIdTextAllocations(crowd);
    const std::int64_t emitted =
        eventLoop(state, crowd.stage, [&](std::int64_t i) { crowd.discover(i); });
    if (emitted != 0) {
        state.SkipWithError("a thinned advertisement was reported");
    }
    state.counters["platform_id_text_allocs"] = idText;
}

// Every advertisement comes one report window after the peripheral's last report.
void BM_Reported(benchmark::State &state) {
    Crowd crowd;
    const double idText = platformIdTextAllocations(crowd);
    dispatch::manual::advance(kReportWindow);
    // The payload must be the one the baseline emits.
    crowd.discover(42);
    const auto calls = crowd.stage.pendingCalls();
    const DeviceFoundArgs expected =
        deviceFoundArgs(crowdIdentifier(42).string(), trainerAdvertisement(42), crowdRssi(42));
    if (calls.size() != 1 || calls[0].args.size() != 5 ||
        calls[0].args[1] != godot::Variant(expected.id) ||
        calls[0].args[2] != godot::Variant(expected.name) ||
        calls[0].args[3] != godot::Variant(static_cast<std::int64_t>(expected.rssi)) ||
        calls[0].args[4] != godot::Variant(expected.adv)) {
        state.SkipWithError("the reported payload differs from the baseline's");
        return;
    }
    crowd.stage.drain();
    dispatch::manual::advance(kReportWindow);
    const std::int64_t emitted = eventLoop(
        state, crowd.stage, kCrowd, [&](std::int64_t i) { crowd.discover(i); },
        [](std::int64_t) { dispatch::manual::advance(kReportWindow); });
    if (emitted != static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("an advertisement out of the report window was not reported");
    }
    state.counters["platform_id_text_allocs"] = idText;
}

// For reference: the platform layer's part of every callback.
void BM_PlatformIdText(benchmark::State &state) {
    Crowd crowd;
    std::int64_t i = 0;
    for (auto _ : state) {
        const auto &d = crowd.recorder->discoveries[static_cast<std::size_t>(i++ % kCrowd)];
        std::string id = d.peripheral->identifier().string();
        benchmark::DoNotOptimize(id);
    }
}

}  // namespace
}  // namespace zo::bench

BENCHMARK(zo::bench::BM_Dropped)->Name("discovery/dropped");
BENCHMARK(zo::bench::BM_Reported)->Name("discovery/reported");
BENCHMARK(zo::bench::BM_PlatformIdText)->Name("discovery/platform_id_text");
