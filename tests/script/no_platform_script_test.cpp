// A library built for a platform with no Bluetooth stack, no DNS-SD client and no share sheet:
// what a script sees from each class (virtual time, the fallback backends of the shared library).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/packed_string_array.hpp"
#include "godot_cpp/variant/rect2.hpp"
#include "script_fixture.hpp"
#include "signal_text.hpp"
#include "zo/bluetooth/central_manager.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/system/fake.hpp"

namespace zo {
namespace {

using godot::String;
using testing::lines;
using testing::text;
using Lines = std::vector<std::string>;

const char *const kId = "A0000000-0000-4000-8000-00000000AAA1";

class NoPlatformScript : public testing::ScriptTest {
protected:
    void SetUp() override {
        dispatch::manual::reset();
        sys::fake::reset();
        testing::ScriptTest::SetUp();
    }
    void TearDown() override {
        settle();
        testing::ScriptTest::TearDown();
        dispatch::manual::reset();
    }
    void settle() {
        dispatch::manual::runUntilIdle();
        engine.flush();
    }
    host::CallResult call(const host::Object &object, const char *method, host::Args args = {}) {
        host::CallResult result = engine.call(object, method, args);
        EXPECT_TRUE(result.ok()) << method;
        return result;
    }
};

TEST_F(NoPlatformScript, BleSaysUnsupportedAndEveryRequestFailsWithItsDocumentedText) {
    host::Object ble = engine.instantiate("ZoBle");
    auto log = engine.record(ble);
    EXPECT_EQ(text(call(ble, "get_state_name").value), "not_started");
    EXPECT_EQ(text(call(ble, "get_authorization").value), "allowed");

    const String id(kId);
    const struct {
        const char *what;
        const char *method;
        host::Args args;
        Lines expected;
    } steps[] = {
        {"request_permission", "request_permission", {}, {"adapter_state_changed(0)"}},
        {"again", "request_permission", {}, {"adapter_state_changed(0)"}},
        {"start_scan", "start_scan", {godot::PackedStringArray()}, {"adapter_state_changed(0)"}},
        {"stop_scan", "stop_scan", {}, {}},
        {"connect_device",
         "connect_device",
         {id},
         {"connection_changed(" + std::string(kId) + ", false, unsupported)"}},
        {"disconnect_device", "disconnect_device", {id}, {}},
        {"discover",
         "discover",
         {id},
         {"diagnostic(discover " + std::string(kId) + ": not connected)",
          "services_discovered(" + std::string(kId) + ", [])"}},
        {"read",
         "read",
         {id, String("2A37")},
         {"op_completed(" + std::string(kId) + ", 2, false, not connected)"}},
        {"write",
         "write",
         {id, String("2A37"), godot::PackedByteArray(), true},
         {"op_completed(" + std::string(kId) + ", 3, false, not connected)"}},
        {"subscribe",
         "subscribe",
         {id, String("2A37"), true},
         {"op_completed(" + std::string(kId) + ", 4, false, not connected)"}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        call(ble, step.method, step.args);
        settle();
        EXPECT_EQ(lines(log->take()), step.expected);
        EXPECT_EQ(call(ble, "get_state").value, godot::Variant(0));
        EXPECT_EQ(text(call(ble, "get_state_name").value), "unsupported");
    }
}

// The first request of an object comes before the platform's first report: it waits for that
// report, then fails with the adapter's reason.
TEST_F(NoPlatformScript, AConnectBeforeTheFirstReportEndsUnsupported) {
    host::Object ble = engine.instantiate("ZoBle");
    auto log = engine.record(ble);
    call(ble, "connect_device", {String(kId)});
    settle();
    EXPECT_EQ(lines(log->take()),
              (Lines{"adapter_state_changed(0)",
                     "connection_changed(" + std::string(kId) + ", false, unsupported)"}));
    EXPECT_EQ(text(call(ble, "get_state_name").value), "unsupported");
}

// The rule of every backend: no queue, no central manager.
TEST(NoPlatformCentral, AManagerWithoutAQueueStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(bt::CentralManager::create({}, nullptr, {}), "CBCentralManager needs a queue");
}

TEST_F(NoPlatformScript, ShareEndsUnsupportedAtTheNextFlushAndNothingElse) {
    host::Object share = engine.instantiate("ZoShare");
    auto log = engine.record(share);
    for (const char *url : {"https://example.com/lap/42", ""}) {
        call(share, "share",
             {String("My best lap"), String(url), godot::Rect2(0, 0, 10, 10),
              String("/no/such/image.png")});
        EXPECT_TRUE(log->all().empty());  // never inside the call
        settle();
        EXPECT_EQ(lines(log->take()), Lines{"finished(false, unsupported)"});
    }
    settle();
    EXPECT_TRUE(log->all().empty());
}

TEST_F(NoPlatformScript, EachBrowseSaysTheDaemonIsNotRunningAndNothingElse) {
    host::Object bonjour = engine.instantiate("ZoBonjour");
    auto log = engine.record(bonjour);
    for (int attempt = 0; attempt < 2; ++attempt) {
        call(bonjour, "start_browse", {String("_http._tcp")});
        settle();
        EXPECT_EQ(lines(log->take()),
                  Lines{"diagnostic(browse _http._tcp: mDNSResponder not running)"});
    }
    call(bonjour, "stop_browse");
    settle();
    EXPECT_TRUE(log->all().empty());
}

}  // namespace
}  // namespace zo
