#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "alloc_counter.hpp"
#include "probe.hpp"

namespace zo::bench {

// Deferred calls left to pile up before the engine delivers them.
inline constexpr std::int64_t kDrainEvery = 1000;

// Runs `event(i)` once per iteration, counting its heap allocations. Every `every` iterations,
// outside both the timed part and the count, the stage's deferred calls are delivered and
// `between` runs (moving the clock, refilling tables). Reports allocations and emissions per
// iteration; returns the emissions.
template <typename Event, typename Between>
std::int64_t eventLoop(benchmark::State &state, Stage &stage, std::int64_t every, Event event,
                       Between between) {
    AllocationTally tally;
    std::int64_t emitted = 0;
    std::int64_t i = 0;
    bool delivered = true;
    tally.start();
    for (auto _ : state) {
        event(i);
        if (++i % every == 0) {
            state.PauseTiming();
            tally.stop();
            emitted += static_cast<std::int64_t>(stage.pending());
            delivered = stage.drain() && delivered;
            between(i);
            tally.start();
            state.ResumeTiming();
        }
    }
    tally.stop();
    emitted += static_cast<std::int64_t>(stage.pending());
    delivered = stage.drain() && delivered;
    if (!delivered) {
        state.SkipWithError("the engine refused a deferred call");
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(tally.total()), benchmark::Counter::kAvgIterations);
    state.counters["emissions"] =
        benchmark::Counter(static_cast<double>(emitted), benchmark::Counter::kAvgIterations);
    return emitted;
}

template <typename Event>
std::int64_t eventLoop(benchmark::State &state, Stage &stage, Event event) {
    return eventLoop(state, stage, kDrainEvery, event, [](std::int64_t) {});
}

}  // namespace zo::bench
