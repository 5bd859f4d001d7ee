#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "godot_cpp/variant/packed_string_array.hpp"
#include "godot_cpp/variant/rect2.hpp"
#include "script_fixture.hpp"
#include "signal_text.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/room/generator.hpp"
#include "zo/room/runner.hpp"
#include "zo/system/fake.hpp"

namespace zo::room {
namespace {

using Signals = std::vector<std::string>;

const char *const kStrap = "5E1A0C22-7B4D-4F1E-9A63-2C8D1B7E4F05";

Description roomOf(const std::string &text) {
    ParsedRoom parsed = parseRoom(text);
    EXPECT_TRUE(parsed.room) << parsed.error;
    return parsed.room.value_or(Description{});
}

// A game script against a room played on virtual time: the test moves the room and the
// queues' clock together.
class RoomScript : public testing::ScriptTest {
protected:
    void SetUp() override {
        dispatch::manual::reset();
        sys::fake::reset();
        sys::fake::setInfoValue("NSBluetoothAlwaysUsageDescription", "Scans for sensors.");
        testing::ScriptTest::SetUp();
    }
    void TearDown() override {
        objects.clear();
        dispatch::manual::runUntilIdle();
        testing::ScriptTest::TearDown();
        dispatch::manual::reset();
        sys::fake::reset();
    }

    host::Object make(const char *type) {
        objects.push_back(engine.instantiate(type));
        logs.push_back(engine.record(objects.back()));
        return objects.back();
    }
    void call(const host::Object &object, const char *method, const host::Args &args = {}) {
        EXPECT_TRUE(engine.call(object, method, args).ok()) << method;
    }
    // The room and the queues at `now`, and the signals that came of it.
    Signals at(Runner &room, double now) {
        dispatch::manual::advance(now - dispatch::manual::now());
        room.tick(now);
        dispatch::manual::runUntilIdle();
        engine.flush();
        Signals out;
        for (auto &log : logs) {
            for (host::Signal &signal : log->take()) {
                if (signal.name == "device_found" || signal.name == "service_found") {
                    signal.args.resize(signal.name == "device_found" ? 2 : 3);
                }
                out.push_back(testing::line(signal));
            }
        }
        return out;
    }

    // A central scanning for the service, connected to the strap by 0.1, its table discovered
    // by 0.2 and subscribed to the characteristic: the next tick completes the subscription.
    void subscribe(Runner &room, const char *service, const char *characteristic) {
        const host::Object ble = make("ZoBle");
        godot::PackedStringArray filter;
        filter.push_back(service);
        call(ble, "start_scan", {filter});
        at(room, 0);
        call(ble, "connect_device", {godot::String(kStrap)});
        at(room, 0.1);
        call(ble, "discover", {godot::String(kStrap)});
        at(room, 0.2);
        call(ble, "subscribe", {godot::String(kStrap), godot::String(characteristic), true});
    }

    std::vector<host::Object> objects;
    std::vector<std::shared_ptr<host::SignalLog>> logs;
};

TEST_F(RoomScript, TheFirstCentralHearsTheNoticeOnce) {
    Runner room(roomOf("{}"), 100, 100, "virtual room: the test's");
    const host::Object ble = make("ZoBle");
    EXPECT_EQ(at(room, 0), Signals{});
    call(ble, "request_permission");
    EXPECT_EQ(at(room, 0.1),
              (Signals{"adapter_state_changed(2)", "diagnostic(virtual room: the test's)"}));
    EXPECT_EQ(at(room, 0.2), Signals{});
}

TEST_F(RoomScript, ScheduleHappensOnceAtItsTime) {
    Runner room(roomOf(std::string(R"({"peripherals": [{"id": ")") + kStrap + R"(",
        "name": "Strap", "services": ["180D"], "answer_delay": 0, "link_drops": [2]}],
        "adapter": [{"at": 3, "state": "powered_off"}, {"at": 4, "state": "powered_on"}]})"),
                100, 100, "");
    const host::Object ble = make("ZoBle");
    godot::PackedStringArray filter;
    filter.push_back("180D");
    call(ble, "start_scan", {filter});
    EXPECT_EQ(at(room, 0), (Signals{"adapter_state_changed(2)",
                                    std::string("device_found(") + kStrap + ", Strap)"}));
    call(ble, "connect_device", {godot::String(kStrap)});
    EXPECT_EQ(at(room, 0.5), Signals{std::string("connection_changed(") + kStrap + ", true, )"});
    EXPECT_EQ(at(room, 1.99), Signals{});
    const Signals dropped = at(room, 2.5);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].rfind(std::string("connection_changed(") + kStrap + ", false, ", 0), 0u)
        << dropped[0];
    EXPECT_EQ(at(room, 3), Signals{"adapter_state_changed(0)"});
    EXPECT_EQ(at(room, 3.5), Signals{});
    const Signals on = at(room, 4);
    EXPECT_NE(std::find(on.begin(), on.end(), "adapter_state_changed(2)"), on.end());
    EXPECT_EQ(std::count(on.begin(), on.end(), "adapter_state_changed(0)"), 0);
}

TEST_F(RoomScript, LanServicesAppearAndLeaveOnTime) {
    Runner room(roomOf(R"({"services": [{"type": "_game._tcp", "name": "Den", "host": "den",
        "addresses": ["10.0.0.2"], "port": 9000, "appear": 1, "leave": 2}]})"),
                100, 100, "");
    const host::Object bonjour = make("ZoBonjour");
    call(bonjour, "start_browse", {godot::String("_game._tcp")});
    EXPECT_EQ(at(room, 0), Signals{});
    EXPECT_EQ(at(room, 1.2), Signals{"service_found(Den, 10.0.0.2, 9000)"});
    EXPECT_EQ(at(room, 1.9), Signals{});
    EXPECT_EQ(at(room, 2), Signals{"service_lost(Den)"});
    EXPECT_EQ(at(room, 5), Signals{});
}

// A repeated service: each instance at its own time, however coarse the ticks, and each gone
// after the first one's span.
TEST_F(RoomScript, RepeatedServicesComeAtTheirPaceAndEachStaysAsLongAsTheFirst) {
    Runner room(roomOf(R"({"services": [{"type": "_game._tcp", "name": "Den", "host": "den",
        "addresses": ["10.0.0.2"], "port": 9000, "appear": 1, "leave": 1.5,
        "repeat": {"count": 4, "every": 0.25}}]})"),
                100, 100, "");
    const host::Object bonjour = make("ZoBonjour");
    call(bonjour, "start_browse", {godot::String("_game._tcp")});
    EXPECT_EQ(at(room, 0.9), Signals{});
    EXPECT_EQ(at(room, 1), Signals{"service_found(Den 1, 10.0.0.2, 9000)"});
    EXPECT_EQ(at(room, 1.6), (Signals{"service_lost(Den 1)", "service_found(Den 2, 10.0.0.2, 9000)",
                                      "service_found(Den 3, 10.0.0.2, 9000)"}));
    // One coarse tick: the last one both comes (1.75) and goes (2.25) in it, so never appears.
    EXPECT_EQ(at(room, 3), (Signals{"service_lost(Den 2)", "service_lost(Den 3)"}));
    EXPECT_EQ(at(room, 9), Signals{});
}

// A sensor sends its first value as soon as a central subscribes, then one per period; before
// that, reads give the latest value.
TEST_F(RoomScript, MeasurementsComeAtSubscriptionThenAtTheirPace) {
    Runner room(roomOf(std::string(R"({"peripherals": [{"id": ")") + kStrap + R"(",
        "name": "Strap", "services": ["180D"], "answer_delay": 0, "gatt": [{"service": "180D",
        "characteristics": [{"uuid": "2A37", "properties": ["read", "notify"], "every": 2,
        "generator": {"kind": "heart_rate", "min": 100, "max": 100}}]}]}]})"),
                100, 100, "");
    subscribe(room, "180D", "2A37");
    const std::string value = std::string("value_received(") + kStrap +
                              ", 00002a37-0000-1000-8000-00805f9b34fb, [0, 100])";
    // The subscription completes, and the next tick sends at once, not a period later.
    const Signals subscribed = at(room, 0.3);
    EXPECT_EQ(std::count(subscribed.begin(), subscribed.end(), value), 1);
    EXPECT_EQ(at(room, 2.29), Signals{});
    EXPECT_EQ(at(room, 2.3), Signals{value});
    EXPECT_EQ(at(room, 4.29), Signals{});
    EXPECT_EQ(at(room, 4.3), Signals{value});
}

// A power meter notifying every millisecond, faster than any tick: every value due in a tick is
// sent, in order, each generated for its own time.
TEST_F(RoomScript, AFastSensorKeepsItsOwnPaceOverCoarseTicks) {
    const Generator power{Generator::Kind::CyclingPower, 0, 2000, 0.5};
    Runner room(roomOf(std::string(R"({"peripherals": [{"id": ")") + kStrap + R"(",
        "name": "Meter", "services": ["1818"], "answer_delay": 0, "gatt": [{"service": "1818",
        "characteristics": [{"uuid": "2A63", "properties": ["notify"], "every": 0.001,
        "generator": {"kind": "cycling_power", "min": 0, "max": 2000, "period": 0.5}}]}]}]})"),
                100, 100, "");
    subscribe(room, "1818", "2A63");
    const auto valueAt = [&](double t) {
        std::string bytes;
        for (std::uint8_t b : generate(power, t)) {
            bytes += (bytes.empty() ? "" : ", ") + std::to_string(b);
        }
        return std::string("value_received(") + kStrap +
               ", 00002a63-0000-1000-8000-00805f9b34fb, [" + bytes + "])";
    };
    EXPECT_EQ(at(room, 0.3),
              (Signals{std::string("op_completed(") + kStrap + ", 2, true, )", valueAt(0.3)}));
    // A second of room time in ticks of 10 ms, each half a millisecond past a due time.
    Signals heard;
    for (int k = 1; k <= 100; ++k) {
        const Signals tick = at(room, 0.3005 + k * 0.01);
        EXPECT_EQ(tick.size(), 10u) << k;
        heard.insert(heard.end(), tick.begin(), tick.end());
    }
    ASSERT_EQ(heard.size(), 1000u);
    for (std::size_t k = 1; k <= heard.size(); ++k) {
        ASSERT_EQ(heard[k - 1], valueAt(0.3 + static_cast<double>(k) * 0.001)) << k;
    }
    // After a stall of seconds it sends once, now, then keeps its pace from there.
    EXPECT_EQ(at(room, 5), Signals{valueAt(5)});
    EXPECT_EQ(at(room, 5.0105).size(), 10u);
}

// Advertisements keep a fast device's pace too, and a stall brings no burst of them. Counted
// where they reach the scanning central: the library itself thins a device's reports.
TEST_F(RoomScript, AFastAdvertiserKeepsItsOwnPaceOverCoarseTicks) {
    Runner room(roomOf(std::string(R"({"peripherals": [{"id": ")") + kStrap + R"(",
        "advertise_every": 0.001}]})"),
                100, 100, "");
    const host::Object ble = make("ZoBle");
    call(ble, "start_scan", {godot::PackedStringArray()});
    at(room, 0);
    const int first = room.unnamedAdvertisementsHeard();
    for (int k = 1; k <= 100; ++k) {
        at(room, 0.0005 + k * 0.01);
    }
    EXPECT_EQ(room.unnamedAdvertisementsHeard() - first, 1000);
    at(room, 4);
    EXPECT_EQ(room.unnamedAdvertisementsHeard() - first, 1001);
    at(room, 4.0105);
    EXPECT_EQ(room.unnamedAdvertisementsHeard() - first, 1011);
}

// The user answers an open sheet after looking at it: the room's choice, or a dismissal when
// there is none or the sheet does not offer it.
TEST_F(RoomScript, TheUserAnswersTheSheetAsTheRoomSays) {
    struct Case {
        const char *share;
        const char *finished;
    };
    const Case cases[] = {
        {R"({"choice": "Copy Link", "after": 1})", "finished(true, copy)"},
        {R"({"choice": "Mail", "after": 1})", "finished(true, Mail)"},
        {R"({"choice": null, "after": 1})", "finished(false, )"},
        {R"({"choice": "Carrier Pigeon", "after": 1})", "finished(false, )"},
    };
    engine.set_window_size(200, 200);
    for (const Case &c : cases) {
        dispatch::manual::reset();
        logs.clear();
        objects.clear();
        Runner room(roomOf(std::string(R"({"share": )") + c.share + "}"), 100, 100, "");
        const host::Object share = make("ZoShare");
        call(share, "share",
             {godot::String("ride"), godot::String("https://example.com/r"),
              godot::Rect2(10, 10, 20, 20), godot::String()});
        EXPECT_EQ(at(room, 0), Signals{}) << c.share;
        EXPECT_EQ(at(room, 0.9), Signals{}) << c.share;
        EXPECT_EQ(at(room, 1.0), Signals{c.finished}) << c.share;
    }
}

}  // namespace
}  // namespace zo::room
