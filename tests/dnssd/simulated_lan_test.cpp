#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lan_recorder.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/dispatch/queue.hpp"
#include "zo/dnssd/service.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo::dnssd {
namespace {

using testing::Recorder;
namespace manual = dispatch::manual;

class SimulatedLan : public ::testing::Test {
protected:
    void SetUp() override {
        manual::reset();
        sim::reset();
        queue = dispatch::makeSerialQueue("test.lan");
    }
    void TearDown() override {
        for (ServiceRef ref : refs) {
            refDeallocate(ref);
        }
        sim::reset();
        manual::reset();
    }

    ServiceRef startBrowse(const char *type, Recorder &recorder, bool bind = true) {
        ServiceRef ref = nullptr;
        EXPECT_EQ(browse(&ref, 0, kInterfaceIndexAny, type, nullptr, Recorder::onBrowse, &recorder),
                  kErrNoError);
        if (bind) {
            EXPECT_EQ(setDispatchQueue(ref, queue), kErrNoError);
        }
        refs.push_back(ref);
        return ref;
    }

    void end(ServiceRef ref) {
        refDeallocate(ref);
        refs.erase(std::find(refs.begin(), refs.end(), ref));
    }

    std::shared_ptr<dispatch::Queue> queue;
    std::vector<ServiceRef> refs;
};

TEST_F(SimulatedLan, BrowseHearsWhatIsPresentAsOneBatchThenEachChange) {
    sim::announce("_http._tcp", "Alpha", 1);
    sim::announce("_http._tcp", "Alpha", 2);
    sim::announce("_ipp._tcp", "Printer", 1);
    sim::announce("_http._tcp", "Beta", 1);

    Recorder recorder;
    ServiceRef ref = startBrowse("_HTTP._tcp.", recorder, /*bind=*/false);
    manual::runUntilIdle();
    EXPECT_TRUE(recorder.replies.empty()) << "nothing arrives before the queue is set";
    ASSERT_EQ(setDispatchQueue(ref, queue), kErrNoError);
    EXPECT_EQ(setDispatchQueue(ref, queue), kErrBadParam);
    EXPECT_TRUE(recorder.replies.empty()) << "never from inside a request";
    manual::runUntilIdle();

    ASSERT_EQ(recorder.replies.size(), 3u);
    const std::vector<std::pair<std::string, std::uint32_t>> present{
        {"Alpha", 1}, {"Alpha", 2}, {"Beta", 1}};
    for (std::size_t i = 0; i < present.size(); ++i) {
        const auto &r = recorder.replies[i];
        EXPECT_EQ(r.ref, ref);
        EXPECT_EQ(r.name, present[i].first);
        EXPECT_EQ(r.interfaceIndex, present[i].second);
        EXPECT_EQ(r.regtype, "_http._tcp.");
        EXPECT_EQ(r.domain, "local.");
        EXPECT_EQ(r.error, kErrNoError);
        EXPECT_EQ(r.flags, i + 1 < present.size() ? (kFlagsAdd | kFlagsMoreComing) : kFlagsAdd);
    }

    recorder.replies.clear();
    sim::announce("_http._tcp", "Alpha", 2);     // already there: nothing
    sim::withdraw("_http._tcp", "Nobody", 1);    // never there: nothing
    sim::withdraw("_http._tcp", "Beta", 3);      // not on that interface: nothing
    sim::announce("_ipp._tcp", "Printer 2", 1);  // another type: nothing
    sim::announce("_http._tcp", "Gamma", 4);
    sim::withdraw("_http._tcp", "Alpha", 1);
    sim::sendBrowseReply("_http._tcp", kFlagsAdd, 1, kErrNoError, "Alpha");
    manual::runUntilIdle();
    ASSERT_EQ(recorder.replies.size(), 3u);
    EXPECT_EQ(recorder.replies[0].name, "Gamma");
    EXPECT_EQ(recorder.replies[0].flags, kFlagsAdd);
    EXPECT_EQ(recorder.replies[1].name, "Alpha");
    EXPECT_EQ(recorder.replies[1].flags, 0u);
    EXPECT_EQ(recorder.replies[1].interfaceIndex, 1u);
    EXPECT_EQ(recorder.replies[2].name, "Alpha") << "raw replies go out whatever the LAN holds";
}

TEST_F(SimulatedLan, BrowseRefusalsCarryTheirCodeAndStartNoQuery) {
    sim::refuseBrowse("_denied._tcp", kErrPolicyDenied);
    sim::refuseBrowse("_gone._tcp", -1);
    struct Row {
        const char *type;
        ErrorType result;
    } rows[] = {
        {"", kErrBadParam},
        {"_http", kErrBadParam},
        {"http._tcp", kErrBadParam},
        {"_http._sctp", kErrBadParam},
        {"_a._b._tcp", kErrBadParam},
        {"_denied._tcp", kErrPolicyDenied},
        {"_gone._tcp.", -1},
        {"_http._tcp", kErrNoError},
        {"_ipp._tcp,_print", kErrNoError},
    };
    Recorder recorder;
    for (const Row &row : rows) {
        ServiceRef ref = reinterpret_cast<ServiceRef>(&recorder);
        EXPECT_EQ(browse(&ref, 0, 0, row.type, nullptr, Recorder::onBrowse, &recorder), row.result)
            << row.type;
        if (row.result == kErrNoError) {
            refs.push_back(ref);
        } else {
            EXPECT_EQ(ref, nullptr);
        }
    }
    EXPECT_EQ(sim::runningQueries(sim::QueryKind::kBrowse), 2u);
    const auto requests = sim::requests();
    ASSERT_EQ(requests.size(), std::size(rows));
    EXPECT_EQ(requests[0].regtype, std::string());
    EXPECT_FALSE(requests[0].domain.has_value());
    EXPECT_EQ(requests[5].result, kErrPolicyDenied);

    sim::refuseBrowse("_denied._tcp", kErrNoError);
    ServiceRef ref = nullptr;
    EXPECT_EQ(browse(&ref, 0, 0, "_denied._tcp", nullptr, Recorder::onBrowse, &recorder),
              kErrNoError);
    refs.push_back(ref);
}

TEST_F(SimulatedLan, ResolveSendsItsAnswersInOrderEachAfterItsDelay) {
    sim::Service service;
    service.name = "Kitchen Speaker";
    service.regtype = "_raop._tcp";
    sim::ResolveAnswer first;
    first.hostTarget = "speaker.local.";
    first.port = {0x1B, 0x58};
    first.txt = sim::txtRecord({"a=1", "flag"});
    first.delay = 0.5;
    sim::ResolveAnswer second = first;
    second.error = kErrTimeout;
    second.delay = 3;
    service.answers = {first, second};
    sim::defineService(service);

    Recorder recorder;
    ServiceRef ref = nullptr;
    ASSERT_EQ(resolve(&ref, 0, 7, "Kitchen Speaker", "_raop._tcp.", "local.", Recorder::onResolve,
                      &recorder),
              kErrNoError);
    refs.push_back(ref);
    ASSERT_EQ(setDispatchQueue(ref, queue), kErrNoError);
    manual::advance(0.4);
    EXPECT_TRUE(recorder.replies.empty());
    manual::advance(0.1);
    ASSERT_EQ(recorder.replies.size(), 1u);
    const auto &r = recorder.replies[0];
    EXPECT_EQ(r.host, "speaker.local.");
    EXPECT_EQ(r.portBytes[0], 0x1B);
    EXPECT_EQ(r.portBytes[1], 0x58);
    EXPECT_EQ(r.txt, (std::vector<std::uint8_t>{3, 'a', '=', '1', 4, 'f', 'l', 'a', 'g'}));
    manual::advance(3);
    ASSERT_EQ(recorder.replies.size(), 2u);
    EXPECT_EQ(recorder.replies[1].error, kErrTimeout);

    const auto request = sim::requests().back();
    EXPECT_EQ(request.kind, sim::QueryKind::kResolve);
    EXPECT_EQ(request.interfaceIndex, 7u);
    EXPECT_EQ(request.name, std::string("Kitchen Speaker"));
}

TEST_F(SimulatedLan, ResolveRefusalAndUnknownInstance) {
    sim::Service refused;
    refused.name = "Locked";
    refused.regtype = "_http._tcp";
    refused.resolveRefusal = kErrNoAuth;
    sim::defineService(refused);
    Recorder recorder;
    ServiceRef ref = nullptr;
    EXPECT_EQ(
        resolve(&ref, 0, 1, "Locked", "_http._tcp.", "local.", Recorder::onResolve, &recorder),
        kErrNoAuth);
    EXPECT_EQ(ref, nullptr);
    // An instance the LAN knows nothing about starts, but never answers.
    ASSERT_EQ(
        resolve(&ref, 0, 1, "Nobody", "_http._tcp.", "local.", Recorder::onResolve, &recorder),
        kErrNoError);
    refs.push_back(ref);
    ASSERT_EQ(setDispatchQueue(ref, queue), kErrNoError);
    manual::advance(60);
    EXPECT_TRUE(recorder.replies.empty());
    EXPECT_EQ(sim::runningQueries(sim::QueryKind::kResolve), 1u);
}

TEST_F(SimulatedLan, AddressAnswersHonourTheProtocolAndCarryErrorsAndRemovals) {
    sim::Host host;
    host.name = "box.local.";
    auto add = [](const char *text, double delay) {
        sim::AddressAnswer a;
        a.address = sim::socketAddress(text);
        a.delay = delay;
        return a;
    };
    sim::AddressAnswer failed;
    failed.error = kErrTimeout;
    sim::AddressAnswer removed = add("10.0.0.9", 0);
    removed.flags = 0;
    host.answers = {add("fe80::1", 0), add("10.0.0.9", 0), failed, removed, add("2001:db8::1", 1)};
    sim::defineHost(host);

    Recorder both;
    Recorder v4only;
    ServiceRef a = nullptr;
    ServiceRef b = nullptr;
    ASSERT_EQ(getAddrInfo(&a, 0, 0, kProtocolIPv4 | kProtocolIPv6, "BOX.local", Recorder::onAddress,
                          &both),
              kErrNoError);
    ASSERT_EQ(getAddrInfo(&b, 0, 0, kProtocolIPv4, "box.local.", Recorder::onAddress, &v4only),
              kErrNoError);
    refs = {a, b};
    setDispatchQueue(a, queue);
    setDispatchQueue(b, queue);
    manual::runUntilIdle();
    ASSERT_EQ(both.replies.size(), 4u);
    EXPECT_EQ(both.replies[0].address->family, AddressFamily::kInet6);
    EXPECT_EQ(both.replies[1].address->family, AddressFamily::kInet);
    EXPECT_EQ(both.replies[1].name, "BOX.local") << "the host name as asked";
    EXPECT_EQ(both.replies[2].error, kErrTimeout);
    EXPECT_FALSE(both.replies[2].address.has_value());
    EXPECT_EQ(both.replies[3].flags, 0u);
    manual::advance(1);
    EXPECT_EQ(both.replies.size(), 5u);
    ASSERT_EQ(v4only.replies.size(), 3u);
    EXPECT_EQ(v4only.replies[0].address->family, AddressFamily::kInet);

    sim::Host refused;
    refused.name = "nope.local.";
    refused.refusal = kErrServiceNotRunning;
    sim::defineHost(refused);
    ServiceRef c = nullptr;
    EXPECT_EQ(getAddrInfo(&c, 0, 0, 3, "nope.local.", Recorder::onAddress, &both),
              kErrServiceNotRunning);
    EXPECT_EQ(getAddrInfo(&c, 0, 0, 4, "box.local.", Recorder::onAddress, &both), kErrBadParam);
}

TEST_F(SimulatedLan, NoReplyArrivesOnceTheReferenceIsDeallocated) {
    sim::Host host;
    host.name = "slow.local.";
    for (double delay : {0.0, 0.0, 0.0, 2.0}) {
        sim::AddressAnswer a;
        a.address = sim::socketAddress("10.1.1.1");
        a.delay = delay;
        host.answers.push_back(a);
    }
    sim::defineHost(host);

    // One query ends itself from inside its first reply; the other is ended before its delayed
    // reply is due.
    Recorder selfEnding;
    selfEnding.then = [](Recorder &, ServiceRef ref) { refDeallocate(ref); };
    Recorder endedLater;
    ServiceRef a = nullptr;
    ServiceRef b = nullptr;
    ASSERT_EQ(getAddrInfo(&a, 0, 0, 3, "slow.local.", Recorder::onAddress, &selfEnding), 0);
    ASSERT_EQ(getAddrInfo(&b, 0, 0, 3, "slow.local.", Recorder::onAddress, &endedLater), 0);
    setDispatchQueue(a, queue);
    setDispatchQueue(b, queue);
    EXPECT_EQ(sim::runningQueries(), 2u);
    manual::runUntilIdle();
    EXPECT_EQ(selfEnding.replies.size(), 1u);
    EXPECT_EQ(endedLater.replies.size(), 3u);
    EXPECT_EQ(sim::runningQueries(), 1u);
    refDeallocate(b);
    EXPECT_EQ(sim::runningQueries(), 0u);
    manual::advance(5);
    EXPECT_EQ(selfEnding.replies.size(), 1u);
    EXPECT_EQ(endedLater.replies.size(), 3u);
}

TEST_F(SimulatedLan, ResetLeavesHeldReferencesInertAndSafeToDeallocate) {
    sim::announce("_http._tcp", "Alpha", 1);
    Recorder recorder;
    ServiceRef old = startBrowse("_http._tcp", recorder);
    refs.clear();
    sim::reset();
    manual::runUntilIdle();
    EXPECT_TRUE(recorder.replies.empty());
    EXPECT_EQ(sim::runningQueries(), 0u);
    refDeallocate(old);
    refDeallocate(old);  // unknown by now: ignored
    EXPECT_EQ(setDispatchQueue(old, queue), kErrBadParam);
}

TEST_F(SimulatedLan, PublishDefinesResolvesAddressesAndAnnouncesInOneCall) {
    sim::Publication p;
    p.name = "Bike Trainer";
    p.regtype = "_wahoo._tcp";
    p.host = "trainer.local.";
    p.port = 36866;
    p.txt = {"model=KICKR"};
    p.addresses = {"192.168.0.7", "fe80::7"};
    p.interfaces = {1, 5};
    sim::publish(p);

    Recorder browsing;
    startBrowse("_wahoo._tcp", browsing);
    manual::runUntilIdle();
    ASSERT_EQ(browsing.replies.size(), 2u);

    Recorder resolving;
    ServiceRef r = nullptr;
    ASSERT_EQ(resolve(&r, 0, 1, "Bike Trainer", "_wahoo._tcp.", "local.", Recorder::onResolve,
                      &resolving),
              0);
    refs.push_back(r);
    setDispatchQueue(r, queue);
    Recorder addressing;
    ServiceRef g = nullptr;
    ASSERT_EQ(getAddrInfo(&g, 0, 0, 3, "trainer.local.", Recorder::onAddress, &addressing), 0);
    refs.push_back(g);
    setDispatchQueue(g, queue);
    manual::runUntilIdle();
    ASSERT_EQ(resolving.replies.size(), 1u);
    EXPECT_EQ(resolving.replies[0].portBytes[0], 0x90);
    EXPECT_EQ(resolving.replies[0].portBytes[1], 0x02);
    EXPECT_EQ(addressing.replies.size(), 2u);
}

}  // namespace
// A retracted instance is told gone on each interface and forgotten: announced again it comes
// last, it no longer resolves, and its host answers until the last instance naming it leaves.
TEST_F(SimulatedLan, RetractForgetsTheInstanceAndTheHostOnceNoInstanceNamesIt) {
    auto publishOn = [](const char *name, std::vector<std::uint32_t> interfaces) {
        sim::Publication p;
        p.name = name;
        p.regtype = "_game._tcp";
        p.host = "shared.local.";
        p.addresses = {"10.0.0.3"};
        p.interfaces = std::move(interfaces);
        sim::publish(p);
    };
    publishOn("First", {1, 2});
    publishOn("Second", {1});
    Recorder browsing;
    startBrowse("_game._tcp", browsing);
    manual::runUntilIdle();
    browsing.replies.clear();

    sim::retract("_GAME._tcp.", "First");
    sim::retract("_game._tcp", "Nobody");  // never there: nothing
    manual::runUntilIdle();
    ASSERT_EQ(browsing.replies.size(), 2u);
    for (const auto &reply : browsing.replies) {
        EXPECT_EQ(reply.name, "First");
        EXPECT_EQ(reply.flags, 0u);
    }

    auto answers = [&](bool resolving, const char *name) {
        Recorder recorder;
        ServiceRef ref = nullptr;
        const ErrorType started =
            resolving
                ? resolve(&ref, 0, 0, name, "_game._tcp", "local.", Recorder::onResolve, &recorder)
                : getAddrInfo(&ref, 0, 0, 0, name, Recorder::onAddress, &recorder);
        EXPECT_EQ(started, kErrNoError);
        setDispatchQueue(ref, queue);
        manual::runUntilIdle();
        refDeallocate(ref);
        return recorder.replies.size();
    };
    EXPECT_EQ(answers(true, "First"), 0u);
    EXPECT_EQ(answers(true, "Second"), 1u);
    EXPECT_EQ(answers(false, "shared.local."), 1u) << "still named by Second";

    sim::announce("_game._tcp", "First", 1);
    Recorder late;
    startBrowse("_game._tcp", late);
    manual::runUntilIdle();
    ASSERT_EQ(late.replies.size(), 2u);
    EXPECT_EQ(late.replies[0].name, "Second");
    EXPECT_EQ(late.replies[1].name, "First");

    sim::retract("_game._tcp", "Second");
    EXPECT_EQ(answers(false, "shared.local."), 0u);
}

TEST_F(SimulatedLan, RequestsAreLoggedUntilSwitchedOffAndAgainAfterAReset) {
    Recorder recorder;
    startBrowse("_http._tcp", recorder);
    EXPECT_EQ(sim::requests().size(), 1u);
    sim::logRequests(false);
    EXPECT_TRUE(sim::requests().empty());
    startBrowse("_http._tcp", recorder);
    EXPECT_TRUE(sim::requests().empty());
    EXPECT_EQ(sim::runningQueries(sim::QueryKind::kBrowse), 2u);
    sim::reset();
    startBrowse("_http._tcp", recorder);
    EXPECT_EQ(sim::requests().size(), 1u);
}

}  // namespace zo::dnssd
