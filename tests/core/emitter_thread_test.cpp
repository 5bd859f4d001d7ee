// Real threads, run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/emitter.hpp"
#include "core/text.hpp"
#include "emitter_probe.hpp"
#include "zo/host/engine.hpp"

namespace zo {
namespace {

TEST(ThreadsEmitter, DetachWaitsForTheEmissionUnderWayAndStopsTheRest) {
    testing::ProbeClass probe_class;
    host::Engine engine;
    host::Object probe(memnew(testing::EmitterProbe));
    auto log = engine.record(probe);
    auto emitter = std::make_shared<Emitter>(probe->get_instance_id());

    std::atomic<bool> stop{false};
    std::atomic<int> emitted{0};
    std::thread worker([&] {
        while (!stop.load()) {
            emitter->emit("text", engineString("tick"));
            emitted.fetch_add(1);
        }
    });
    while (emitted.load() < 100) {
        std::this_thread::yield();
    }
    emitter->detach();
    const size_t posted = engine.pending();
    probe.unref();  // the destructor's work: after detach, the object may go
    const int after = emitted.load();
    while (emitted.load() < after + 100) {
        std::this_thread::yield();
    }
    stop = true;
    worker.join();
    EXPECT_EQ(engine.pending(), posted) << "an emission was posted after detach returned";
    engine.flush();
    EXPECT_EQ(log->all().size(), 0u) << "calls for a freed object must be dropped";
    EXPECT_TRUE(engine.take_errors().empty());
}

}  // namespace
}  // namespace zo
