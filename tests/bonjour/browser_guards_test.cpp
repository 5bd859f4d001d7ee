// The browser's guards against stale replies and timers, driven directly: the simulated LAN
// never sends a reply of an ended query, so these states are reached by calling the reply
// operations the way a late platform reply would.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bonjour/zo_bonjour_browser.hpp"
#include "core/emitter.hpp"
#include "script_fixture.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo {
namespace {

namespace sim = dnssd::sim;
namespace manual = dispatch::manual;

constexpr const char *kType = "_zo._tcp";

std::uint16_t networkPort(std::uint8_t high, std::uint8_t low) {
    const std::uint8_t bytes[2] = {high, low};
    std::uint16_t port = 0;
    std::memcpy(&port, bytes, 2);
    return port;
}

class BrowserGuards : public testing::ScriptTest {
protected:
    void SetUp() override {
        manual::reset();
        sim::reset();
        testing::ScriptTest::SetUp();
        // A scripting object only to receive the signals of a browser of the test's own.
        target = engine.instantiate("ZoBonjour");
        log = engine.record(target);
        emitter = std::make_shared<Emitter>(target->get_instance_id());
        browser = ZoBonjourBrowser::initWithEmitter(emitter);
    }
    void TearDown() override {
        if (browser) {
            browser->shutdown();
            browser.reset();
        }
        manual::advance(60);
        target.unref();
        testing::ScriptTest::TearDown();
        sim::reset();
        manual::reset();
    }
    void settle() {
        manual::runUntilIdle();
        engine.flush();
    }
    std::shared_ptr<ZoBonjourInstance> record(const std::string &name) {
        auto found = browser->instances().find(name);
        return found == browser->instances().end() ? nullptr : found->second;
    }
    std::size_t addressLookups() const {
        std::size_t n = 0;
        for (const sim::Request &r : sim::requests()) {
            n += r.kind == sim::QueryKind::kGetAddrInfo ? 1 : 0;
        }
        return n;
    }

    host::Object target;
    std::shared_ptr<host::SignalLog> log;
    std::shared_ptr<Emitter> emitter;
    std::shared_ptr<ZoBonjourBrowser> browser;
};

TEST_F(BrowserGuards, RepliesForARecordNoLongerInTheTableChangeNothing) {
    sim::announce(kType, "X", 1);  // its resolve never answers
    browser->start(kType);
    settle();
    std::shared_ptr<ZoBonjourInstance> old = record("X");
    ASSERT_TRUE(old);
    sim::withdraw(kType, "X", 1);
    sim::announce(kType, "X", 2);
    settle();
    std::shared_ptr<ZoBonjourInstance> current = record("X");
    ASSERT_TRUE(current);
    ASSERT_NE(current, old);
    EXPECT_FALSE(browser->isCurrent(*old));
    EXPECT_TRUE(browser->isCurrent(*current));

    browser->onResolve(*old, 0, "x.local.", networkPort(0, 80), 0, nullptr);
    dnssd::SocketAddress v4 = *sim::socketAddress("10.0.0.1");
    browser->onAddress(*old, dnssd::kFlagsAdd, 0, &v4);
    settle();
    EXPECT_EQ(addressLookups(), 0u);
    EXPECT_FALSE(old->hostTarget.has_value());
    EXPECT_NE(current->resolveRef, nullptr) << "the current record still resolves";
    EXPECT_TRUE(log->all().empty());
}

TEST_F(BrowserGuards, OnlyTheFirstResolveReplyCountsAndTheReportHappensOnce) {
    sim::announce(kType, "Y", 1);
    browser->start(kType);
    settle();
    std::shared_ptr<ZoBonjourInstance> y = record("Y");
    ASSERT_TRUE(y);
    const unsigned char txt[] = {3, 'a', '=', '1'};
    browser->onResolve(*y, 0, "y.local.", networkPort(0x1F, 0x90), sizeof txt, txt);
    EXPECT_EQ(y->resolveRef, nullptr);
    EXPECT_EQ(y->hostTarget, std::string("y.local"));
    EXPECT_EQ(y->port, 8080);
    ASSERT_NE(y->addrRef, nullptr);
    browser->onResolve(*y, 0, "other.local.", networkPort(0, 1), 0, nullptr);
    EXPECT_EQ(y->hostTarget, std::string("y.local"));
    EXPECT_EQ(addressLookups(), 1u);

    // Address replies that do not count, then one that reports.
    dnssd::SocketAddress v4 = *sim::socketAddress("10.0.0.2");
    dnssd::SocketAddress other;
    browser->onAddress(*y, dnssd::kFlagsAdd, 0, &other);
    browser->onAddress(*y, dnssd::kFlagsAdd, 0, nullptr);
    browser->onAddress(*y, 0, 0, &v4);
    browser->onAddress(*y, dnssd::kFlagsAdd, dnssd::kErrTimeout, &v4);
    EXPECT_FALSE(y->reported);
    browser->onAddress(*y, dnssd::kFlagsAdd | dnssd::kFlagsMoreComing, 0, &v4);
    EXPECT_TRUE(y->reported);
    EXPECT_EQ(y->addrRef, nullptr) << "the report ends the lookup";
    browser->report(*y, std::string("again"));
    dnssd::SocketAddress v6 = *sim::socketAddress("2001:db8::1");
    browser->onAddress(*y, dnssd::kFlagsAdd, 0, &v6);
    EXPECT_FALSE(y->ipv6.has_value());
    manual::advance(2);  // the address timer finds it reported
    engine.flush();
    const auto found = log->named("service_found");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(godot::String(found[0].args[1]), godot::String("10.0.0.2"));
    EXPECT_EQ(std::int64_t(found[0].args[2]), 8080);
}

TEST_F(BrowserGuards, TimersKeepTheBrowserUntilTheyHaveRunAndThenDoNothing) {
    sim::announce(kType, "Z", 1);  // silent resolve: the 8 s timer is armed
    browser->start(kType);
    settle();
    ASSERT_TRUE(record("Z"));
    std::weak_ptr<ZoBonjourBrowser> weak = browser;
    emitter->detach();
    browser->shutdown();
    browser.reset();
    EXPECT_FALSE(weak.expired()) << "the pending timer holds it";
    EXPECT_EQ(sim::runningQueries(), 0u);
    manual::advance(8);
    EXPECT_TRUE(weak.expired());
    engine.flush();
    EXPECT_TRUE(log->all().empty());
}

TEST_F(BrowserGuards, ABrowserReleasedWithoutShutdownStillEndsItsQueries) {
    sim::announce(kType, "W", 1);
    browser->start(kType);
    settle();
    EXPECT_EQ(sim::runningQueries(), 2u);
    emitter->detach();
    browser.reset();
    manual::reset();  // drops the timer that held it
    EXPECT_EQ(sim::runningQueries(), 0u);
}

}  // namespace
}  // namespace zo
