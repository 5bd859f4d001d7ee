// ZoBonjour on the production thread-backed queues, while the LAN changes from another
// thread. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "script_fixture.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo {
namespace {

namespace sim = dnssd::sim;

constexpr const char *kType = "_zo._tcp";

class ThreadsBonjourScript : public testing::ScriptTest {
protected:
    void SetUp() override {
        sim::reset();
        testing::ScriptTest::SetUp();
    }
    void TearDown() override {
        testing::ScriptTest::TearDown();
        sim::reset();
    }
};

TEST_F(ThreadsBonjourScript, FreedWhileTheLanChangesEmitsNothingMoreAndLeavesNoQuery) {
    for (int i = 0; i < 20; ++i) {
        sim::Publication p;
        p.name = "svc" + std::to_string(i);
        p.regtype = kType;
        p.host = p.name + ".local.";
        p.port = 80;
        p.addresses = {"10.0.0." + std::to_string(i + 1)};
        p.interfaces = {};
        sim::publish(p);
    }

    host::Object bonjour = engine.instantiate("ZoBonjour");
    std::atomic<bool> freed{false};
    int found = 0;
    int afterFree = 0;
    for (const char *signal : {"service_found", "service_lost", "diagnostic"}) {
        const std::string name = signal;
        engine.observe(bonjour, signal, [&, name](const host::Args &) {
            if (freed.load()) {
                ++afterFree;
            } else if (name == "service_found") {
                ++found;
            }
        });
    }
    engine.call(bonjour, "start_browse", {godot::String(kType)});

    std::atomic<bool> stop{false};
    std::thread lan([&] {
        for (int round = 0; !stop.load(); ++round) {
            const std::string name = "svc" + std::to_string(round % 20);
            sim::announce(kType, name, 1 + static_cast<std::uint32_t>(round % 3));
            if (round % 7 == 0) {
                sim::withdraw(kType, name, 1);
            }
        }
    });
    while (found < 5) {
        engine.flush();
        std::this_thread::yield();
    }
    // The destructor runs here, while the LAN thread keeps announcing.
    freed = true;
    bonjour.unref();
    EXPECT_EQ(sim::runningQueries(), 0u);
    stop = true;
    lan.join();
    engine.flush();
    EXPECT_EQ(afterFree, 0);
    EXPECT_EQ(engine.pending(), 0u);
}

}  // namespace
}  // namespace zo
