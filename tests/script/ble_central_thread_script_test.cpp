// Real threads (the production queues), run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "godot_cpp/variant/packed_string_array.hpp"
#include "script_fixture.hpp"
#include "zo/bluetooth/sim/radio.hpp"

namespace zo {
namespace {

using godot::String;

class ThreadsCentralScript : public testing::ScriptTest {
protected:
    void SetUp() override {
        radio.reset();
        testing::ScriptTest::SetUp();
    }
    void TearDown() override {
        testing::ScriptTest::TearDown();
        radio.reset();
    }
    bt::sim::Radio &radio = bt::sim::Radio::shared();
};

std::vector<bt::Identifier> crowd(bt::sim::Radio &radio, int size) {
    std::vector<bt::Identifier> ids;
    for (int i = 0; i < size; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "C0000000-0000-4000-8000-%012d", i);
        bt::sim::PeripheralSpec spec;
        spec.identifier = *bt::Identifier::parse(text);
        spec.advertisement.localName = "P" + std::to_string(i);
        radio.addPeripheral(spec);
        ids.push_back(spec.identifier);
    }
    return ids;
}

TEST_F(ThreadsCentralScript, DestroyedWhileACrowdAdvertisesAndTheAdapterFlips) {
    const std::vector<bt::Identifier> ids = crowd(radio, 32);
    host::Object ble = engine.instantiate("ZoBle");
    std::atomic<bool> destroyed{false};
    std::atomic<int> found{0};
    int afterDestruction = 0;
    engine.observe(ble, "device_found", [&](const host::Args &) {
        if (destroyed) {
            ++afterDestruction;
        }
        ++found;
    });
    engine.call(ble, "start_scan", {godot::PackedStringArray()});

    std::atomic<bool> stop{false};
    std::thread advertiser([&] {
        for (int round = 0; !stop; ++round) {
            radio.advertise(ids[static_cast<std::size_t>(round) % ids.size()]);
        }
    });
    std::thread adapter([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            radio.setState(i % 2 == 0 ? bt::kStatePoweredOff : bt::kStatePoweredOn);
        }
        radio.setState(bt::kStatePoweredOn);
    });

    // The script polls its queries while the queue writes the cached state.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const int everyone = static_cast<int>(ids.size());
    while (found < everyone && std::chrono::steady_clock::now() < deadline) {
        int64_t state = engine.call(ble, "get_state").value;
        EXPECT_TRUE(state >= -1 && state <= 2);
        engine.flush();
    }
    EXPECT_GE(found, everyone);

    ble.unref();
    destroyed = true;
    engine.flush();
    stop = true;
    advertiser.join();
    adapter.join();
    engine.flush();
    EXPECT_EQ(afterDestruction, 0);
    EXPECT_FALSE(radio.isScanning());
}

}  // namespace
}  // namespace zo
