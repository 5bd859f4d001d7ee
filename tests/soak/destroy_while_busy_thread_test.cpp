// Scripting objects created and freed thousands of times while their workers are busy: a crowd
// advertises, a sensor connects and answers, the LAN's instances come and go and resolve. The
// object goes at any point of its work; from then on nothing of it reaches the script, and no
// query of it outlives it. The number of cycles follows ZO_SOAK_STEPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "godot_cpp/variant/packed_string_array.hpp"
#include "script_fixture.hpp"
#include "soak_support.hpp"
#include "zo/bluetooth/sim/radio.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo {
namespace {

using godot::String;

const char *const kType = "_zo._tcp";
const char *const kSensor = "5E000000-0000-4000-8000-000000000001";

// The radio and LAN simulators are reached through static functions, so their state is shared with
// the test's two background threads and must be reset around each test. The fixture fills them,
// the threads keep them changing, and freeWhileBusy gathers the two totals that the test checks at
// the end.
class ThreadsDestroyWhileBusy : public testing::ScriptTest {
protected:
    void SetUp() override {
        radio().reset();
        dnssd::sim::reset();
        testing::ScriptTest::SetUp();
        for (int i = 0; i < 16; ++i) {
            char id[40];
            // The padding gives each index a full-length identifier: 3 becomes twelve digits
            // ending in 3. That makes 36 characters, which with the terminator fit the 40-byte
            // buffer.
            std::snprintf(id, sizeof id, "C0000000-0000-4000-8000-%012d", i);
            bt::sim::PeripheralSpec spec;
            spec.identifier = *bt::Identifier::parse(id);
            spec.advertisement.localName = "P" + std::to_string(i);
            radio().addPeripheral(spec);
            crowd.push_back(spec.identifier);
        }
        bt::sim::PeripheralSpec sensor;
        sensor.identifier = *bt::Identifier::parse(kSensor);
        sensor.known = true;
        sensor.services = {{*bt::Uuid::fromString("180F"),
                            {{*bt::Uuid::fromString("2A19"),
                              bt::kPropertyRead | bt::kPropertyNotify, bt::Bytes{0x5A}}}}};
        radio().addPeripheral(sensor);
        for (int i = 0; i < 8; ++i) {
            dnssd::sim::Publication p;
            p.name = "Instance " + std::to_string(i);
            p.regtype = kType;
            p.host = "host" + std::to_string(i) + ".local.";
            p.port = static_cast<std::uint16_t>(7000 + i);
            p.txt = {"i=" + std::to_string(i)};
            p.addresses = {"10.1.0." + std::to_string(i)};
            p.interfaces = {1, 2};
            dnssd::sim::publish(p);
        }
    }
    // The base teardown flushes the engine and turns its errors into failures, so the simulators
    // are cleared only after that last flush.
    void TearDown() override {
        testing::ScriptTest::TearDown();
        radio().reset();
        dnssd::sim::reset();
    }
    static bt::sim::Radio &radio() { return bt::sim::Radio::shared(); }

    // Frees the object at once, or once its worker has begun to report, then checks that
    // nothing of it arrives any more.
    void freeWhileBusy(host::Object &object, const std::shared_ptr<host::SignalLog> &log,
                       soak::Random &random) {
        // In about 60 of 100 cases the object goes after one or two signals; otherwise it goes
        // straight after its calls. The wait's result is ignored, because running out of time only
        // means freeing the object with fewer signals logged.
        if (random.percent(60)) {
            const std::size_t wanted = 1 + random.below(2);
            // Bounded: a LAN that has just withdrawn everything may have nothing to say.
            soak::waitFor([&] { return log->all().size() >= wanted; }, [&] { engine.flush(); },
                          std::chrono::milliseconds(300));
        }
        object.unref();
        // Counted after the unref and before the flush, so only what the flush still delivers is
        // late. With 3 signals here and 5 afterwards, late grows by one: it counts objects, not
        // signals.
        const std::size_t before = log->all().size();
        engine.flush();
        if (log->all().size() != before) {
            ++late;
        }
        delivered += before;
    }

    // Filled before the threads start and only read from then on, so the advertiser needs no lock.
    std::vector<bt::Identifier> crowd;
    std::size_t late = 0;
    std::size_t delivered = 0;
};

TEST_F(ThreadsDestroyWhileBusy, ObjectsFreedAtAnyPointOfTheirWorkGoQuietly) {
    // By default 4000 / 50 gives 80, which the floor raises to 100; 50000 steps give 1000 cycles.
    // Each cycle frees one object of each class.
    const std::uint64_t cycles = std::max<std::uint64_t>(100, soak::totalSteps(4000) / 50);
    std::atomic<bool> stop{false};
    std::thread advertiser([&] {
        for (std::size_t round = 0; !stop; ++round) {
            radio().advertise(crowd[round % crowd.size()]);
            std::this_thread::yield();
            if (round % 64 == 0) {
                // Sent on every 64th round whether or not an object is connected. The value is the
                // round's low byte, so round 64 sends 64 and round 256 sends 0 again.
                radio().notify(*bt::Identifier::parse(kSensor), *bt::Uuid::fromString("2A19"),
                               {static_cast<std::uint8_t>(round)});
            }
        }
    });
    std::thread lan([&] {
        for (std::uint32_t round = 0; !stop; ++round) {
            const std::string name = "Instance " + std::to_string(round % 8);
            if (round % 2 == 0) {
                dnssd::sim::withdraw(kType, name, 1 + round % 3);
            } else {
                dnssd::sim::announce(kType, name, 1 + round % 3);
            }
            std::this_thread::yield();
        }
    });

    // Only the first seed is used. It fixes the random choices of this loop, not how the threads
    // interleave.
    soak::Random random(soak::seeds({20261222}).front());
    for (std::uint64_t cycle = 0; cycle < cycles; ++cycle) {
        host::Object ble = engine.instantiate("ZoBle");
        std::shared_ptr<host::SignalLog> bleLog = engine.record(ble);
        engine.call(ble, "start_scan", {godot::PackedStringArray()});
        // The calls follow each other with no flush or wait between them, so the object can be
        // freed with several requests outstanding.
        engine.call(ble, "connect_device", {String(kSensor)});
        engine.call(ble, "read", {String(kSensor), String("2a19")});
        engine.call(ble, "discover", {String(kSensor)});
        freeWhileBusy(ble, bleLog, random);

        host::Object bonjour = engine.instantiate("ZoBonjour");
        std::shared_ptr<host::SignalLog> bonjourLog = engine.record(bonjour);
        engine.call(bonjour, "start_browse", {String(kType)});
        // One cycle in five browses again at once, so that the free also meets a restarted browse.
        if (random.percent(20)) {
            engine.call(bonjour, "start_browse", {String(kType)});
        }
        freeWhileBusy(bonjour, bonjourLog, random);
    }
    // Must precede the joins, since both loops end only on this flag.
    stop = true;
    advertiser.join();
    lan.join();
    engine.flush();

    EXPECT_EQ(late, 0u) << "signals reached a script after its object was freed";
    EXPECT_EQ(dnssd::sim::runningQueries(), 0u) << "a query outlived its object";
    EXPECT_FALSE(radio().isScanning()) << "a scan outlived its object";
    // Without a single delivered signal, the zero count of late ones would prove nothing.
    EXPECT_GT(delivered, 0u);
    std::cout << cycles << " cycles of each class, " << delivered
              << " signals delivered before the objects went\n";
}

}  // namespace
}  // namespace zo
