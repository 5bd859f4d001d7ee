// ZoBonjour as a game script sees it on Linux when the Avahi daemon is not running.
#include <gtest/gtest.h>

#include <string>

#include "no_daemon_bus.hpp"
#include "script_fixture.hpp"
#include "zo/dispatch/manual.hpp"

namespace zo {
namespace {

using godot::String;
namespace manual = dispatch::manual;

std::string text(const godot::Variant &value) {
    const godot::CharString utf8 = String(value).utf8();
    return std::string(utf8.get_data(), static_cast<std::size_t>(utf8.length()));
}

class BonjourWithoutDaemon : public testing::ScriptTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::kNoDaemonBus);
        manual::reset();
        testing::ScriptTest::SetUp();
        bonjour = engine.instantiate("ZoBonjour");
        ASSERT_TRUE(bonjour.is_valid());
        log = engine.record(bonjour);
    }
    void TearDown() override {
        bonjour.unref();
        settle();
        testing::ScriptTest::TearDown();
        manual::reset();
    }
    void settle() {
        manual::runUntilIdle();
        engine.flush();
    }
    std::vector<std::string> signals() {
        std::vector<std::string> lines;
        for (const host::Signal &signal : log->take()) {
            std::string line = signal.name;
            for (const godot::Variant &arg : signal.args) {
                line += " | " + text(arg);
            }
            lines.push_back(line);
        }
        return lines;
    }

    host::Object bonjour;
    std::shared_ptr<host::SignalLog> log;
};

TEST_F(BonjourWithoutDaemon, EachBrowseSaysTheServiceIsNotRunningAndNothingElse) {
    ASSERT_TRUE(engine.call(bonjour, "start_browse", {String("_zo._tcp")}).ok());
    settle();
    EXPECT_EQ(signals(),
              std::vector<std::string>{"diagnostic | browse _zo._tcp: mDNSResponder not running"});

    // The browser stays usable: a later browse tries the daemon again.
    ASSERT_TRUE(engine.call(bonjour, "start_browse", {String("_other._udp")}).ok());
    ASSERT_TRUE(engine.call(bonjour, "stop_browse").ok());
    settle();
    EXPECT_EQ(signals(), std::vector<std::string>{
                             "diagnostic | browse _other._udp: mDNSResponder not running"});
    EXPECT_EQ(manual::pending(), 0u);
}

}  // namespace
}  // namespace zo
