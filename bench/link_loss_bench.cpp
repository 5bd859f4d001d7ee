// A link ends: every operation pending for that peripheral fails, among 100 peripherals with
// 10 pending operations each.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_loop.hpp"
#include "links.hpp"

namespace zo::bench {
namespace {

constexpr int kPeripherals = 100;
constexpr int kOpsEach = 10;

// Reads and subscriptions of the measurement, writes of the control point.
void fillPending(ZoBleCentral &central, const std::string &id, std::int32_t &op) {
    const std::string read = PendingOpsAccess::opKey(id, 'r', kPowerMeasurementText);
    const std::string write = PendingOpsAccess::opKey(id, 'w', kControlPointText);
    const std::string notify = PendingOpsAccess::opKey(id, 'n', kPowerMeasurementText);
    const std::string *keys[kOpsEach] = {&read, &write,  &notify, &read, &write,
                                         &read, &notify, &write,  &read, &notify};
    for (const std::string *key : keys) {
        PendingOpsAccess::pushOp(central, op++, *key);
    }
}

void BM_FailOps(benchmark::State &state) {
    PowerMeterLink link;
    std::vector<std::string> ids;
    std::int32_t op = 2;
    for (int i = 0; i < kPeripherals; ++i) {
        ids.push_back(crowdIdentifier(2000 + i).string());
        fillPending(*link.central, ids.back(), op);
    }
    const std::string reason = "disconnected";
    const auto target = [&](std::int64_t i) -> const std::string & {
        return ids[static_cast<std::size_t>(i % kPeripherals)];
    };
    const std::int64_t emitted = eventLoop(
        state, link.stage, 1,
        [&](std::int64_t i) { PendingOpsAccess::failOps(*link.central, target(i), reason); },
        [&](std::int64_t i) { fillPending(*link.central, target(i - 1), op); });
    if (emitted != kOpsEach * static_cast<std::int64_t>(state.iterations()) ||
        PendingOpsAccess::pendingKeys(*link.central) != 3 * kPeripherals) {
        state.SkipWithError("a link loss did not fail each pending operation once");
    }
    state.counters["ops_failed"] =
        benchmark::Counter(static_cast<double>(emitted), benchmark::Counter::kAvgIterations);
}

}  // namespace
}  // namespace zo::bench

BENCHMARK(zo::bench::BM_FailOps)->Name("link_loss/fail_ops_10_of_100x10");
