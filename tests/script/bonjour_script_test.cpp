// ZoBonjour as a game script sees it, on the simulated LAN with virtual time.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "godot_cpp/variant/dictionary.hpp"
#include "script_fixture.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo {
namespace {

using godot::String;
using godot::Variant;
namespace sim = dnssd::sim;
namespace manual = dispatch::manual;

constexpr const char *kType = "_zo._tcp";

std::string text(const Variant &value) {
    const godot::CharString utf8 = String(value).utf8();
    return std::string(utf8.get_data(), static_cast<std::size_t>(utf8.length()));
}

struct Found {
    std::string name;
    std::string host;
    std::int64_t port = 0;
    std::map<std::string, std::string> txt;
};

sim::AddressAnswer address(const char *ip, double delay = 0, dnssd::Flags flags = dnssd::kFlagsAdd,
                           dnssd::ErrorType error = dnssd::kErrNoError) {
    sim::AddressAnswer answer;
    answer.address = sim::socketAddress(ip);
    answer.delay = delay;
    answer.flags = flags;
    answer.error = error;
    return answer;
}

class BonjourScript : public testing::ScriptTest {
protected:
    void SetUp() override {
        manual::reset();
        sim::reset();
        testing::ScriptTest::SetUp();
        bonjour = engine.instantiate("ZoBonjour");
        ASSERT_TRUE(bonjour.is_valid());
        log = engine.record(bonjour);
    }

    void TearDown() override {
        bonjour.unref();
        EXPECT_EQ(sim::runningQueries(), 0u) << "a query outlived its object";
        settle();
        testing::ScriptTest::TearDown();
        sim::reset();
        manual::reset();
    }

    void settle() {
        manual::runUntilIdle();
        engine.flush();
    }
    void advance(double seconds) {
        manual::advance(seconds);
        engine.flush();
    }
    void startBrowse(const std::string &type = kType) {
        EXPECT_TRUE(engine.call(bonjour, "start_browse", {String::utf8(type.c_str())}).ok());
        settle();
    }

    // An instance whose resolve answers with `host`, `port` and `txt`, `delay` seconds after it
    // is asked, and whose host answers with `addresses`.
    static void serve(const std::string &name, const std::string &host,
                      std::vector<sim::AddressAnswer> addresses = {},
                      std::vector<std::uint8_t> txt = {},
                      std::array<std::uint8_t, 2> port = {0x00, 0x50},
                      const std::string &type = kType, double delay = 0) {
        sim::Service service;
        service.name = name;
        service.regtype = type;
        sim::ResolveAnswer answer;
        answer.delay = delay;
        answer.hostTarget = host;
        answer.port = port;
        answer.txt = std::move(txt);
        service.answers.push_back(answer);
        sim::defineService(service);
        sim::Host entry;
        entry.name = host;
        entry.answers = std::move(addresses);
        sim::defineHost(entry);
    }

    std::vector<Found> found() const {
        std::vector<Found> out;
        for (const host::Signal &s : log->named("service_found")) {
            Found f{text(s.args.at(0)), text(s.args.at(1)), std::int64_t(s.args.at(2)), {}};
            EXPECT_EQ(s.args.at(2).get_type(), Variant::INT);
            const godot::Dictionary txt = s.args.at(3);
            const godot::Array keys = txt.keys();
            for (std::int64_t i = 0; i < keys.size(); ++i) {
                EXPECT_EQ(keys[i].get_type(), Variant::STRING);
                EXPECT_EQ(txt[keys[i]].get_type(), Variant::STRING);
                f.txt[text(keys[i])] = text(txt[keys[i]]);
            }
            out.push_back(f);
        }
        return out;
    }
    std::vector<std::string> texts(const std::string &signal) const {
        std::vector<std::string> out;
        for (const host::Signal &s : log->named(signal)) {
            out.push_back(text(s.args.at(0)));
        }
        return out;
    }
    std::size_t requests(sim::QueryKind kind) const {
        std::size_t n = 0;
        for (const sim::Request &r : sim::requests()) {
            n += r.kind == kind ? 1 : 0;
        }
        return n;
    }

    host::Object bonjour;
    std::shared_ptr<host::SignalLog> log;
};

using Names = std::vector<std::string>;

TEST_F(BonjourScript, IsRegisteredSecondWithTwoMethodsAndThreeSignals) {
    ASSERT_GE(engine.classes().size(), 2u);
    EXPECT_EQ(String(engine.classes()[0]->name), String("ZoBle"));
    const godot::ClassRecord *record = engine.classes()[1].get();
    EXPECT_EQ(String(record->name), String("ZoBonjour"));
    EXPECT_EQ(String(record->parent), String("RefCounted"));
    EXPECT_FALSE(record->is_virtual || record->is_abstract);
    EXPECT_TRUE(record->constants.empty());

    ASSERT_EQ(record->methods.size(), 2u);
    const auto &start = *record->methods[0];
    EXPECT_EQ(String(start.name), String("start_browse"));
    ASSERT_EQ(start.argument_names.size(), 1u);
    EXPECT_EQ(String(start.argument_names[0]), String("service_type"));
    EXPECT_EQ(start.argument_types, std::vector<Variant::Type>{Variant::STRING});
    EXPECT_TRUE(start.default_arguments.empty());
    EXPECT_FALSE(start.has_return);
    const auto &stop = *record->methods[1];
    EXPECT_EQ(String(stop.name), String("stop_browse"));
    EXPECT_TRUE(stop.argument_names.empty());
    EXPECT_FALSE(stop.has_return);

    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, Variant::Type>>>>
        signals = {
            {"service_found",
             {{"name", Variant::STRING},
              {"host", Variant::STRING},
              {"port", Variant::INT},
              {"txt", Variant::DICTIONARY}}},
            {"service_lost", {{"name", Variant::STRING}}},
            {"diagnostic", {{"text", Variant::STRING}}},
        };
    ASSERT_EQ(record->signals.size(), signals.size());
    for (std::size_t i = 0; i < signals.size(); ++i) {
        const godot::MethodInfo &s = record->signals[i];
        EXPECT_EQ(String(s.name), String(signals[i].first.c_str()));
        ASSERT_EQ(s.arguments.size(), signals[i].second.size());
        for (std::size_t a = 0; a < s.arguments.size(); ++a) {
            EXPECT_EQ(String(s.arguments[a].name), String(signals[i].second[a].first.c_str()));
            EXPECT_EQ(s.arguments[a].type, signals[i].second[a].second);
            EXPECT_EQ(s.arguments[a].hint, godot::PROPERTY_HINT_NONE);
            EXPECT_EQ(s.arguments[a].usage, godot::PROPERTY_USAGE_DEFAULT);
        }
    }

    // The argument has no default: the engine refuses the call, and nothing is asked.
    EXPECT_FALSE(engine.call(bonjour, "start_browse").ok());
    EXPECT_TRUE(engine.call(bonjour, "stop_browse").ok());
    settle();
    EXPECT_TRUE(sim::requests().empty());
    EXPECT_TRUE(log->all().empty());
}

TEST_F(BonjourScript, OneInstanceOnTwoInterfacesIsFoundOnceAndLostAfterBothRemovals) {
    serve("Alpha", "alpha.local.", {address("10.0.0.5")});
    sim::announce(kType, "Alpha", 4);
    sim::announce(kType, "Alpha", 9);
    engine.call(bonjour, "start_browse", {String(kType)});
    EXPECT_TRUE(log->all().empty()) << "signals never arrive inside the call";
    settle();

    const std::vector<Found> reported = found();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].name, "Alpha");
    EXPECT_EQ(reported[0].host, "10.0.0.5");
    EXPECT_EQ(reported[0].port, 80);
    EXPECT_TRUE(reported[0].txt.empty());

    // What the platform was asked: the type unchanged on all interfaces and default domains,
    // the resolve on the interface of the first announcement, the host with its final dot.
    const std::vector<sim::Request> asked = sim::requests();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].kind, sim::QueryKind::kBrowse);
    EXPECT_EQ(asked[0].regtype, std::string(kType));
    EXPECT_EQ(asked[0].flags, 0u);
    EXPECT_EQ(asked[0].interfaceIndex, 0u);
    EXPECT_FALSE(asked[0].domain.has_value());
    EXPECT_EQ(asked[1].kind, sim::QueryKind::kResolve);
    EXPECT_EQ(asked[1].interfaceIndex, 4u);
    EXPECT_EQ(asked[1].name, std::string("Alpha"));
    EXPECT_EQ(asked[1].regtype, std::string("_zo._tcp."));
    EXPECT_EQ(asked[1].domain, std::string("local."));
    EXPECT_EQ(asked[2].kind, sim::QueryKind::kGetAddrInfo);
    EXPECT_EQ(asked[2].hostname, std::string("alpha.local."));
    EXPECT_EQ(asked[2].protocol, 3u);
    EXPECT_EQ(asked[2].interfaceIndex, 0u);
    EXPECT_EQ(asked[2].flags, 0u);

    sim::sendBrowseReply(kType, 0, 4, dnssd::kErrNoError, "Ghost");  // never announced
    sim::withdraw(kType, "Alpha", 4);
    settle();
    EXPECT_TRUE(log->named("service_lost").empty());
    sim::withdraw(kType, "Alpha", 9);
    settle();
    EXPECT_EQ(texts("service_lost"), Names{"Alpha"});

    // Announced again, it is a new instance: resolved afresh and found again.
    sim::announce(kType, "Alpha", 2);
    settle();
    EXPECT_EQ(found().size(), 2u);
    EXPECT_EQ(requests(sim::QueryKind::kResolve), 2u);
    EXPECT_TRUE(log->named("diagnostic").empty());
}

TEST_F(BonjourScript, FirstIPv4AddressIsReportedAtOnceAndLaterRepliesChangeNothing) {
    serve("Printer", "printer.local.",
          {address("2001:db8::1"), address("192.168.1.7"), address("192.168.1.8"),
           address("2001:db8::2", 0.5)});
    sim::announce(kType, "Printer", 1);
    startBrowse();
    ASSERT_EQ(found().size(), 1u);
    EXPECT_EQ(found()[0].host, "192.168.1.7");
    EXPECT_EQ(sim::runningQueries(sim::QueryKind::kGetAddrInfo), 0u) << "the report ends it";
    advance(5);
    EXPECT_EQ(log->all().size(), 1u);
}

TEST_F(BonjourScript, IPv6OnlyWaitsForTheTimerAndPrefersNonLinkLocal) {
    const struct {
        const char *name;
        std::vector<sim::AddressAnswer> answers;
        const char *host;
    } rows[] = {
        {"link-local then preferred", {address("fe80::1"), address("2001:db8::1")}, "2001:db8::1"},
        {"preferred then link-local", {address("2001:db8::1"), address("fe80::1")}, "2001:db8::1"},
        {"two preferred", {address("2001:db8::1"), address("2001:db8::2", 1.0)}, "2001:db8::2"},
        {"two link-local", {address("fe80::1"), address("fe80::2")}, "fe80::1"},
        {"prefix edge", {address("fec0::1"), address("febf::1")}, "fec0::1"},
        {"unique local is preferred", {address("fe80::1"), address("fd00::5")}, "fd00::5"},
        {"ignored replies",
         {address("10.0.0.1", 0, 0), address("10.0.0.2", 0, dnssd::kFlagsAdd, dnssd::kErrTimeout),
          sim::AddressAnswer{}, address("fe80::9")},
         "fe80::9"},
    };
    std::map<std::string, std::string> expected;
    for (const auto &row : rows) {
        const std::string host = std::string("h") + std::to_string(expected.size()) + ".local.";
        serve(row.name, host, row.answers);
        sim::announce(kType, row.name, 1);
        expected[row.name] = row.host;
    }
    startBrowse();
    advance(1.49);
    EXPECT_TRUE(found().empty());
    advance(0.01);
    std::map<std::string, std::string> reported;
    for (const Found &f : found()) {
        reported[f.name] = f.host;
    }
    EXPECT_EQ(reported, expected);
    EXPECT_TRUE(log->named("diagnostic").empty()) << "an address error reply has no text";
}

TEST_F(BonjourScript, WithoutAnAddressTheHostTargetIsReportedWithoutItsFinalDot) {
    serve("Plain", "plain.local.");
    serve("Root", ".");
    serve("Bare", "bare");
    serve("Twice", "two.dots..");
    sim::Service refused;
    sim::Host refusing;
    refusing.name = "refused.local.";
    refusing.refusal = dnssd::kErrNoSuchRecord;
    serve("Refused", "refused.local.");
    sim::defineHost(refusing);
    for (const char *name : {"Plain", "Root", "Bare", "Twice", "Refused"}) {
        sim::announce(kType, name, 1);
    }
    startBrowse();
    // A lookup that cannot start reports at once, with its reason.
    ASSERT_EQ(found().size(), 1u);
    EXPECT_EQ(found()[0].host, "refused.local");
    EXPECT_EQ(texts("diagnostic"), Names{"address of refused.local: no such record"});
    advance(1.5);
    std::map<std::string, std::string> reported;
    for (const Found &f : found()) {
        reported[f.name] = f.host;
    }
    EXPECT_EQ(reported, (std::map<std::string, std::string>{{"Plain", "plain.local"},
                                                            {"Root", ""},
                                                            {"Bare", "bare"},
                                                            {"Twice", "two.dots."},
                                                            {"Refused", "refused.local"}}));
}

TEST_F(BonjourScript, PortBytesAreInNetworkOrder) {
    const struct {
        const char *name;
        std::array<std::uint8_t, 2> bytes;
        std::int64_t port;
    } rows[] = {
        {"p80", {0x00, 0x50}, 80}, {"p20480", {0x50, 0x00}, 20480}, {"p65535", {0xFF, 0xFF}, 65535},
        {"p0", {0x00, 0x00}, 0},   {"p258", {0x01, 0x02}, 258},
    };
    for (const auto &row : rows) {
        serve(row.name, std::string(row.name) + ".local.", {address("10.0.0.1")}, {}, row.bytes);
        sim::announce(kType, row.name, 1);
    }
    startBrowse();
    std::map<std::string, std::int64_t> reported;
    for (const Found &f : found()) {
        reported[f.name] = f.port;
    }
    for (const auto &row : rows) {
        EXPECT_EQ(reported[row.name], row.port) << row.name;
    }
}

TEST_F(BonjourScript, TxtRecordBecomesADictionaryOfTexts) {
    serve("Speaker", "speaker.local.", {address("10.0.0.3")},
          sim::txtRecord({"model=KICKR", "secure", "path=", "v=1", "v=2", std::string("n=\xE9"),
                          "Case=Upper", "case=lower", "=nokey", "u=caf\xC3\xA9", ""}));
    sim::Service malformed;
    serve("Broken", "broken.local.", {address("10.0.0.4")}, {3, 'a', '=', '1', 9, 'b'});
    sim::announce(kType, "Speaker", 1);
    sim::announce(kType, "Broken", 1);
    startBrowse();
    std::map<std::string, Found> byName;
    for (const Found &f : found()) {
        byName[f.name] = f;
    }
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName["Speaker"].txt, (std::map<std::string, std::string>{
                                         {"model", "KICKR"},
                                         {"secure", ""},
                                         {"path", ""},
                                         {"v", "2"},
                                         {"n", "\xC3\xA9"},  // U+00E9
                                         {"Case", "Upper"},
                                         {"case", "lower"},
                                         {"u", "caf\xC3\xA9"},
                                     }));
    EXPECT_TRUE(byName["Broken"].txt.empty());
}

// The engine reads every text from its UTF-8 bytes: a leading byte-order mark is dropped and a
// NUL byte ends the text. Of what the platform hands over, only TXT values are counted bytes
// that may hold a NUL; names, host targets and keys are C strings.
TEST_F(BonjourScript, PlatformTextsReachTheScriptUnderTheEngineTextRules) {
    const std::string bom = "\xEF\xBB\xBF";
    // No address answers: the host target itself is reported when the address wait ends.
    serve(bom + "Lamp", bom + "lamp.local.", {},
          sim::txtRecord({std::string("cut=ab\0cd", 9), std::string("latin=\xE9\0x", 9),
                          bom + "mark=" + bom + "v", "inner=a" + bom, bom + "dup=1", "dup=2"}));
    sim::announce(kType, bom + "Lamp", 1);
    startBrowse();
    advance(1.5);
    const std::vector<Found> reported = found();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].name, "Lamp");
    EXPECT_EQ(reported[0].host, "lamp.local");
    EXPECT_EQ(reported[0].txt, (std::map<std::string, std::string>{
                                   {"cut", "ab"},
                                   {"latin", "\xC3\xA9"},  // ISO 8859-1, up to the NUL
                                   {"mark", "v"},
                                   {"inner", "a" + bom},
                                   {"dup", "1"},  // two platform keys, one script key
                               }));
    sim::withdraw(kType, bom + "Lamp", 1);
    dispatch::manual::runUntilIdle();
    engine.flush();
    EXPECT_EQ(texts("service_lost"), Names{"Lamp"});
}

TEST_F(BonjourScript, FailedOrSilentResolveStallsTheInstanceForGood) {
    sim::Service failing;
    failing.name = "Failing";
    failing.regtype = kType;
    sim::ResolveAnswer error;
    error.error = dnssd::kErrTimeout;
    failing.answers = {error};
    sim::defineService(failing);
    sim::Service refused;
    refused.name = "Refused";
    refused.regtype = kType;
    refused.resolveRefusal = dnssd::kErrServiceNotRunning;
    sim::defineService(refused);
    sim::Service late;  // answers, but only after the limit
    late.name = "Late";
    late.regtype = kType;
    sim::ResolveAnswer answer;
    answer.hostTarget = "late.local.";
    answer.delay = 8.5;
    late.answers = {answer};
    sim::defineService(late);
    // "Silent" is not defined at all: its resolve never answers.
    for (const char *name : {"Failing", "Refused", "Late", "Silent"}) {
        sim::announce(kType, name, 1);
    }
    startBrowse();
    EXPECT_EQ(texts("diagnostic"),
              (Names{"resolve Refused: mDNSResponder not running", "resolve Failing: timeout"}));
    advance(7.99);
    EXPECT_EQ(log->all().size(), 2u);
    advance(0.01);
    EXPECT_EQ(texts("diagnostic"),
              (Names{"resolve Refused: mDNSResponder not running", "resolve Failing: timeout",
                     "resolve Late: timed out", "resolve Silent: timed out"}));
    EXPECT_EQ(sim::runningQueries(sim::QueryKind::kResolve), 0u);

    // Never retried, never found, and never lost.
    for (const char *name : {"Failing", "Refused", "Late", "Silent"}) {
        sim::announce(kType, name, 2);
    }
    advance(20);
    EXPECT_EQ(requests(sim::QueryKind::kResolve), 4u);
    for (const char *name : {"Failing", "Refused", "Late", "Silent"}) {
        sim::withdraw(kType, name, 1);
        sim::withdraw(kType, name, 2);
    }
    settle();
    EXPECT_TRUE(found().empty());
    EXPECT_TRUE(log->named("service_lost").empty());
    EXPECT_EQ(log->all().size(), 4u);
}

// Each resolve timer belongs to its own record: the timer of an instance that left and was
// announced again finds its record gone and leaves the successor's resolve running.
TEST_F(BonjourScript, StaleResolveTimerLeavesTheReannouncedInstanceAlone) {
    serve("Again", "again.local.", {address("10.0.0.7")}, {}, {0x00, 0x50}, kType, 6);
    sim::announce(kType, "Again", 1);
    startBrowse();
    advance(1);
    sim::withdraw(kType, "Again", 1);
    advance(3);
    sim::announce(kType, "Again", 1);
    settle();
    ASSERT_EQ(requests(sim::QueryKind::kResolve), 2u);
    advance(5.5);  // past the first record's limit, before the successor's answer
    EXPECT_TRUE(log->all().empty());
    EXPECT_EQ(sim::runningQueries(sim::QueryKind::kResolve), 1u);
    advance(0.5);
    ASSERT_EQ(found().size(), 1u);
    EXPECT_EQ(found()[0].host, "10.0.0.7");
    EXPECT_TRUE(log->named("diagnostic").empty());
}

TEST_F(BonjourScript, BrowseReplyErrorGivesOneDiagnosticAndEndsTheBrowse) {
    serve("Alpha", "alpha.local.", {address("10.0.0.5")});
    serve("Beta", "beta.local.");  // awaiting its address timer
    sim::announce(kType, "Alpha", 1);
    sim::announce(kType, "Beta", 1);
    startBrowse();
    ASSERT_EQ(log->take().size(), 1u);
    sim::sendBrowseReply(kType, dnssd::kFlagsAdd, 0, dnssd::kErrDefunctConnection, "");
    settle();
    EXPECT_EQ(sim::runningQueries(), 0u);
    advance(10);
    sim::withdraw(kType, "Alpha", 1);
    settle();
    const auto after = log->take();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, "diagnostic");
    EXPECT_EQ(text(after[0].args.at(0)), "browse: dns_sd error -65569");
}

TEST_F(BonjourScript, RefusedBrowseGivesADiagnosticWithTheTypeText) {
    sim::refuseBrowse("_denied._tcp", dnssd::kErrPolicyDenied);
    sim::refuseBrowse("_odd._udp", -1);
    for (const char *type : {"", "_denied._tcp", "_odd._udp", "no dots"}) {
        startBrowse(type);
    }
    EXPECT_EQ(texts("diagnostic"), (Names{"browse : bad parameter (service type?)",
                                          "browse _denied._tcp: local network access denied",
                                          "browse _odd._udp: dns_sd error -1",
                                          "browse no dots: bad parameter (service type?)"}));
    EXPECT_EQ(sim::requests().at(0).regtype, std::string()) << "the empty type, unchanged";
    EXPECT_EQ(sim::runningQueries(), 0u);
}

TEST_F(BonjourScript, SecondStartForgetsTheFirstAndItsRepliesAndTimersChangeNothing) {
    serve("Alpha", "alpha.local.", {address("10.0.0.5")});  // reported
    serve("Gamma", "gamma.local.", {address("fe80::1")});   // waiting for its address timer
    sim::Service slow;                                      // resolve answers late
    slow.name = "Slow";
    slow.regtype = kType;
    sim::ResolveAnswer answer;
    answer.hostTarget = "slow.local.";
    answer.delay = 3;
    slow.answers = {answer};
    sim::defineService(slow);
    // "Silent" never answers: its resolve timer is pending.
    for (const char *name : {"Alpha", "Gamma", "Slow", "Silent"}) {
        sim::announce(kType, name, 1);
    }
    startBrowse();
    ASSERT_EQ(found().size(), 1u);

    serve("Delta", "delta.local.", {address("10.0.0.9")}, {}, {0x00, 0x50}, "_other._tcp");
    sim::announce("_other._tcp", "Delta", 1);
    startBrowse("_other._tcp");
    sim::withdraw(kType, "Alpha", 1);
    advance(30);
    const std::vector<Found> reported = found();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1].name, "Delta");
    EXPECT_TRUE(log->named("service_lost").empty());
    EXPECT_TRUE(log->named("diagnostic").empty()) << "the old resolve timers found nothing";
    EXPECT_EQ(sim::runningQueries(), 1u) << "only the new browse";

    // The same type again starts over: what is there is found anew, nothing lost.
    startBrowse("_other._tcp");
    EXPECT_EQ(found().size(), 3u);
    EXPECT_TRUE(log->named("service_lost").empty());
}

TEST_F(BonjourScript, StopBrowseForgetsEverythingWithoutSignals) {
    serve("Alpha", "alpha.local.", {address("10.0.0.5")});
    serve("Gamma", "gamma.local.", {address("fe80::1")});
    sim::announce(kType, "Alpha", 1);
    sim::announce(kType, "Gamma", 1);
    startBrowse();
    ASSERT_EQ(log->take().size(), 1u);
    engine.call(bonjour, "stop_browse");
    settle();
    EXPECT_EQ(sim::runningQueries(), 0u);
    sim::withdraw(kType, "Alpha", 1);
    advance(10);
    EXPECT_TRUE(log->all().empty());
    engine.call(bonjour, "stop_browse");
    settle();
    EXPECT_TRUE(log->all().empty());
}

TEST_F(BonjourScript, FreedMidResolveEmitsNothingAfterwardsAndLeavesNoQuery) {
    serve("Gamma", "gamma.local.", {address("fe80::1"), address("10.0.0.1", 1.0)});
    sim::Service slow;
    slow.name = "Slow";
    slow.regtype = kType;
    sim::ResolveAnswer answer;
    answer.hostTarget = "gamma.local.";
    answer.delay = 2;
    slow.answers = {answer};
    sim::defineService(slow);
    sim::announce(kType, "Gamma", 1);
    sim::announce(kType, "Slow", 1);
    startBrowse();
    EXPECT_EQ(sim::runningQueries(), 3u);
    // A reply still queued when the object goes is handled by the shutdown, which then ends
    // the queries it started.
    sim::announce(kType, "Late", 1);
    bonjour.unref();
    EXPECT_EQ(sim::runningQueries(), 0u);
    advance(30);
    EXPECT_TRUE(log->all().empty());
    EXPECT_EQ(engine.pending(), 0u);
    EXPECT_EQ(manual::pending(), 0u) << "the timers have run out";
}

TEST_F(BonjourScript, NamesAndHostsThatAreNotUtf8) {
    sim::sendBrowseReply(kType, dnssd::kFlagsAdd, 1, dnssd::kErrNoError, "bad\xFFname");
    serve("Caf\xC3\xA9 \xE2\x98\x95", "caf\xC3\xA9.local.", {address("10.0.0.8")});
    serve("Odd host", "odd\xFF.local.");
    startBrowse();
    sim::sendBrowseReply(kType, dnssd::kFlagsAdd, 1, dnssd::kErrNoError, "bad\xFFname");
    sim::announce(kType, "Caf\xC3\xA9 \xE2\x98\x95", 1);
    sim::announce(kType, "Odd host", 1);
    advance(1.5);
    EXPECT_EQ(requests(sim::QueryKind::kResolve), 2u) << "the bad name is not resolved";
    std::map<std::string, std::string> reported;
    for (const Found &f : found()) {
        reported[f.name] = f.host;
    }
    EXPECT_EQ(reported, (std::map<std::string, std::string>{
                            {"Caf\xC3\xA9 \xE2\x98\x95", "10.0.0.8"}, {"Odd host", ""}}));
    // The lookup still asks for the host exactly as the resolve gave it.
    EXPECT_EQ(sim::requests().back().hostname, std::string("odd\xFF.local."));
    sim::withdraw(kType, "Caf\xC3\xA9 \xE2\x98\x95", 1);
    settle();
    EXPECT_EQ(texts("service_lost"), Names{"Caf\xC3\xA9 \xE2\x98\x95"});
}

}  // namespace
}  // namespace zo
