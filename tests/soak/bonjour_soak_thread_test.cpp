// The DNS-SD pipeline under a randomized schedule on the production thread-backed queues: one
// thread plays the engine's main thread (restarting the browse now and then, flushing, the
// script's handlers) while the test thread changes the simulated LAN (instances appearing and
// leaving on several interfaces, resolves that answer, fail or stay silent, hosts with IPv4,
// IPv6 or refused lookups). What must hold whatever the interleaving:
// - an instance is reported at most once per appearance, and lost only after its report;
// - what a report carries is what the LAN published for that name;
// - every diagnostic is one of the browser's lines;
// - once everything has left, every report has its loss and only the browse still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "script_fixture.hpp"
#include "soak_support.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo {
namespace {

namespace sim = dnssd::sim;
using godot::String;
using soak::Random;
using soak::text;

const char *const kType = "_zo._tcp";
// A type the LAN refuses: its diagnostic marks, in the stream of signals, where a restarted
// browse dropped its records without a signal.
const char *const kRefusedType = "no-such-type";

struct Published {
    std::set<std::string> hosts;  // every host text a report may carry for it
    std::uint16_t port = 0;
};

class ThreadsBonjourSoak : public testing::ScriptTest {
protected:
    void SetUp() override {
        sim::reset();
        testing::ScriptTest::SetUp();
    }
    void TearDown() override {
        testing::ScriptTest::TearDown();
        sim::reset();
    }

    void run(std::uint64_t seed, std::uint64_t steps) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        sim::reset();
        names_.clear();
        for (int i = 0; i < 12; ++i) {
            names_.push_back("Instance " + std::to_string(i));
        }
        // Every name's possible publications, fixed before the run so that both threads may
        // read them: a port per name, and the host texts of its variants.
        for (std::size_t i = 0; i < names_.size(); ++i) {
            Published &p = published_[names_[i]];
            p.port = static_cast<std::uint16_t>(1000 + i);
            p.hosts = {"10.0.0." + std::to_string(i), "fd00::" + std::to_string(i + 1),
                       "fe80::" + std::to_string(i + 1), "host" + std::to_string(i) + ".local"};
        }

        for (std::size_t i = 0; i < names_.size(); ++i) {
            define(i, 19);
        }
        host::Object bonjour = engine.instantiate("ZoBonjour");
        std::shared_ptr<host::SignalLog> log = engine.record(bonjour);
        std::atomic<std::uint64_t> scriptSteps{0};
        std::atomic<bool> scriptDone{false};
        std::atomic<bool> lanDone{false};
        std::vector<std::string> failures;
        std::set<std::string> live;
        std::size_t found = 0;
        std::size_t lost = 0;

        std::thread mainThread([&] {
            Random random(seed);
            auto fail = [&](const std::string &what) {
                if (failures.size() < 20) {
                    failures.push_back(what);
                }
            };
            auto observe = [&] {
                engine.flush();
                for (const host::Signal &signal : log->take()) {
                    const std::string first = text(signal.args[0]);
                    if (signal.name == "service_found") {
                        ++found;
                        if (!live.insert(first).second) {
                            fail("reported twice in one appearance: " + first);
                        }
                        auto p = published_.find(first);
                        if (p == published_.end()) {
                            fail("a report of a name never published: " + first);
                        } else if (p->second.hosts.count(text(signal.args[1])) == 0 ||
                                   std::int64_t(signal.args[2]) != p->second.port) {
                            fail("a report of what was not published: " + first + " at " +
                                 text(signal.args[1]));
                        }
                    } else if (signal.name == "service_lost") {
                        ++lost;
                        if (live.erase(first) != 1) {
                            fail("a loss without a report: " + first);
                        }
                    } else if (first == std::string("browse ") + kRefusedType +
                                            ": bad parameter (service type?)") {
                        live.clear();
                    } else if (first.rfind("resolve ", 0) != 0 &&
                               first.rfind("address of ", 0) != 0) {
                        fail("an undocumented line: " + first);
                    }
                }
            };
            engine.call(bonjour, "start_browse", {String(kType)});
            for (std::uint64_t at = 0; at < steps && failures.empty(); ++at) {
                if (random.percent(1)) {
                    engine.call(bonjour, "start_browse", {String(kRefusedType)});
                    engine.call(bonjour, "start_browse", {String(kType)});
                }
                observe();
                ++scriptSteps;
            }
            scriptDone = true;
            soak::waitFor([&] { return lanDone.load(); }, observe);
            // Everything leaves: each report must get its loss, and no resolve or lookup may
            // be left behind.
            for (const std::string &name : names_) {
                for (std::uint32_t interface = 1; interface <= 3; ++interface) {
                    sim::withdraw(kType, name, interface);
                }
            }
            const bool quiet =
                soak::waitFor([&] { return live.empty() && sim::runningQueries() == 1; }, observe);
            EXPECT_TRUE(quiet) << live.size() << " reported instances never lost, "
                               << sim::runningQueries() << " queries running";
        });

        Random random(seed ^ 0x5A5A5A5AULL);
        // One change for every few script frames, so that instances live long enough to be
        // resolved and reported while others come and go.
        for (std::uint64_t at = 0; at < steps / 4;) {
            if (at * 4 >= scriptSteps && !scriptDone) {
                std::this_thread::yield();
                continue;
            }
            // The browse runs before the LAN changes (a restart may be under way), and the
            // browser's thread gets a moment after each change.
            soak::waitFor([] { return sim::runningQueries(sim::QueryKind::kBrowse) == 1; }, [] {});
            change(random);
            for (int i = 0; i < 50; ++i) {
                std::this_thread::yield();
            }
            ++at;
        }
        lanDone = true;
        mainThread.join();

        for (const std::string &failure : failures) {
            ADD_FAILURE() << failure;
        }
        bonjour.unref();
        engine.flush();
        EXPECT_EQ(sim::runningQueries(), 0u) << "a query outlived its object";
        std::cout << "seed " << seed << ": " << steps << " steps, " << found << " reports, " << lost
                  << " losses\n";
    }

    // One change of the LAN.
    void change(Random &random) {
        const std::size_t index = random.below(names_.size());
        const std::string &name = names_[index];
        const std::uint32_t interface = static_cast<std::uint32_t>(1 + random.below(3));
        const std::size_t roll = random.below(100);
        if (roll < 20) {
            define(index, random.below(20));
        } else if (roll < 70) {
            sim::announce(kType, name, interface);
        } else if (roll < 97) {
            sim::withdraw(kType, name, interface);
        } else {
            // Removals the LAN did not announce: of a stranger, or one that makes an instance
            // leave early (its own later removals then meet no record).
            sim::sendBrowseReply(kType, 0, interface, 0, random.percent(50) ? name : "Stranger");
        }
    }

    // How an instance answers from now on, by `how`: mostly at once over IPv4; now and then
    // IPv6 only (the address wait decides), a refused lookup, a failed or silent resolve.
    void define(std::size_t index, std::size_t how) {
        const std::string &name = names_[index];
        {
            const std::string hostName = "host" + std::to_string(index) + ".local.";
            sim::Service service;
            service.name = name;
            service.regtype = kType;
            sim::Host host;
            host.name = hostName;
            if (how == 0) {
                service.resolveRefusal = dnssd::kErrNoSuchRecord;
            } else if (how != 1) {
                sim::ResolveAnswer answer;
                answer.error = how == 2 ? dnssd::kErrTimeout : dnssd::kErrNoError;
                answer.hostTarget = hostName;
                answer.port = sim::portBytes(published_[name].port);
                answer.txt = sim::txtRecord({"n=" + std::to_string(index), "flag"});
                service.answers = {answer};
            }
            if (how == 3) {
                host.refusal = dnssd::kErrServiceNotRunning;
            } else if (how == 4) {
                host.answers = {
                    sim::AddressAnswer{0, dnssd::kFlagsAdd, 0,
                                       sim::socketAddress("fe80::" + std::to_string(index + 1))},
                    sim::AddressAnswer{0, dnssd::kFlagsAdd, 0,
                                       sim::socketAddress("fd00::" + std::to_string(index + 1))}};
            } else {
                host.answers = {sim::AddressAnswer{
                    0, dnssd::kFlagsAdd, 0, sim::socketAddress("10.0.0." + std::to_string(index))}};
            }
            sim::defineService(service);
            sim::defineHost(host);
        }
    }

private:
    std::vector<std::string> names_;
    std::map<std::string, Published> published_;
};

TEST_F(ThreadsBonjourSoak, RandomPipelineKeepsEveryPromise) {
    const std::vector<std::uint64_t> seeds = soak::seeds({20261222, 7});
    const std::uint64_t steps = soak::totalSteps(4000) / seeds.size();
    for (std::uint64_t seed : seeds) {
        run(seed, steps);
        if (HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace zo
