// The BLE links under a randomized schedule on the production thread-backed queues: one thread
// plays the engine's main thread (script calls, then a flush and the script's handlers), while
// the test thread drives the simulated radio (answers, notifications, link losses, adapter
// changes). What must hold whatever the interleaving:
// - every operation id completes exactly once, once its link has ended;
// - the operations a link loss fails are reported just before the loss;
// - each loss is reported once, and each report matches an attempt or a live link.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "godot_cpp/variant/packed_byte_array.hpp"
#include "script_fixture.hpp"
#include "soak_support.hpp"
#include "zo/bluetooth/sim/errors.hpp"
#include "zo/bluetooth/sim/radio.hpp"

namespace zo {
namespace {

using bt::sim::Answers;
using godot::String;
using soak::Random;
using soak::text;

const std::vector<std::string> kDevices = {
    "6A1F3C2E-0B7D-4E55-9C1A-2F8E7D6C5B4A", "1C9B0D4F-77A2-4C0E-8E31-5B6D9F2A8C10",
    "D2E4F6A8-1357-4B9D-A0C2-E4F6A8B0C2D4", "8F0E2D4C-6B5A-4978-8675-A4B3C2D1E0F9"};
// A device that never appears: an operation on it completes as soon as the worker reaches it.
const char *const kProbe = "00000000-1111-2222-3333-444444444444";
const std::vector<std::string> kStrangers = {"00000000-1111-2222-3333-444444444444", "",
                                             "not an id"};

bt::Uuid uuid(const char *t) {
    return *bt::Uuid::fromString(t);
}

bt::sim::PeripheralSpec sensor(const std::string &id, Answers answers,
                               bt::sim::CancelReply cancelReply) {
    using namespace bt;
    sim::PeripheralSpec spec;
    spec.identifier = *Identifier::parse(id);
    spec.name = "Sensor";
    spec.known = true;
    spec.answers = answers;
    spec.cancelReply = cancelReply;
    spec.services = {
        {uuid("180D"),
         {{uuid("2A37"), kPropertyNotify, std::nullopt},
          {uuid("2A38"), kPropertyRead, Bytes{0x01}},
          {uuid("2A39"), kPropertyWrite | kPropertyWriteWithoutResponse, std::nullopt}}},
        {uuid("180F"), {{uuid("2A19"), kPropertyRead | kPropertyNotify, Bytes{0x5A}}}}};
    return spec;
}

// What the script has seen, checked as it sees it. Touched only on the engine's thread.
class Promises {
public:
    void issued(std::int64_t op, const std::string &id) { ops_[op] = Op{id, 0}; }
    void connectCalled(const std::string &id) { ++links_[id].attempts; }

    void observe(const host::Signal &signal) {
        const std::string id = signal.args.empty() ? "" : text(signal.args[0]);
        if (failing_) {
            const bool failedOp = signal.name == "op_completed" && id == *failing_ &&
                                  text(signal.args[3]) == "disconnected";
            const bool loss =
                signal.name == "connection_changed" && id == *failing_ && !bool(signal.args[1]);
            if (!failedOp && !loss) {
                fail("operations of " + *failing_ + " failed without its loss next");
            }
            if (loss) {
                failing_.reset();
            }
        }
        if (signal.name == "op_completed") {
            completed(id, signal.args[1], text(signal.args[3]));
        } else if (signal.name == "connection_changed") {
            changed(id, signal.args[1]);
        }
    }

    bool everythingEnded() const {
        for (const auto &entry : ops_) {
            if (entry.second.completions == 0) {
                return false;
            }
        }
        for (const auto &entry : links_) {
            if (entry.second.up) {
                return false;
            }
        }
        return true;
    }
    std::vector<std::string> upIds() const {
        std::vector<std::string> ids;
        for (const auto &[id, link] : links_) {
            if (link.up) {
                ids.push_back(id);
            }
        }
        return ids;
    }
    std::string unfinished() const {
        std::string out;
        for (const auto &[op, record] : ops_) {
            if (record.completions == 0) {
                out += " op " + std::to_string(op) + " of " + record.id + ";";
            }
        }
        for (const auto &[id, link] : links_) {
            if (link.up) {
                out += " link " + id + " up;";
            }
        }
        return out;
    }
    std::size_t issuedCount() const { return ops_.size(); }
    bool completedOnce(std::int64_t op) const {
        auto found = ops_.find(op);
        return found != ops_.end() && found->second.completions > 0;
    }
    std::size_t outcome(const std::string &error) const {
        auto found = outcomes_.find(error);
        return found == outcomes_.end() ? 0 : found->second;
    }
    std::size_t losses() const { return losses_; }
    std::string outcomes() const {
        std::string out;
        for (const auto &[error, count] : outcomes_) {
            out += " " + error + " " + std::to_string(count) + ";";
        }
        return out;
    }
    const std::vector<std::string> &failures() const { return failures_; }

private:
    struct Op {
        std::string id;
        int completions = 0;
    };
    struct Link {
        bool up = false;
        int attempts = 0;  // connect calls whose outcome is not yet reported
    };

    void completed(const std::string &id, std::int64_t op, const std::string &error) {
        auto found = ops_.find(op);
        if (found == ops_.end()) {
            fail("completion of an operation never issued: " + std::to_string(op));
            return;
        }
        if (++found->second.completions > 1) {
            fail("operation " + std::to_string(op) + " completed twice");
        }
        if (found->second.id != id) {
            fail("operation " + std::to_string(op) + " completed for another id: " + id);
        }
        if (error == "disconnected") {
            failing_ = id;
        }
        ++outcomes_[error.empty() ? "ok" : error];
    }

    void changed(const std::string &id, bool connected) {
        Link &link = links_[id];
        if (connected) {
            link.up = true;
            link.attempts = link.attempts > 0 ? link.attempts - 1 : 0;
        } else if (link.up) {
            link.up = false;
            ++losses_;
        } else if (link.attempts > 0) {
            --link.attempts;
        } else {
            fail("a loss reported twice, or of nothing: " + id);
        }
    }

    void fail(const std::string &what) {
        if (failures_.size() < 20) {
            failures_.push_back(what);
        }
    }

    std::map<std::int64_t, Op> ops_;
    std::map<std::string, Link> links_;
    std::optional<std::string> failing_;
    std::map<std::string, std::size_t> outcomes_;
    std::size_t losses_ = 0;
    std::vector<std::string> failures_;
};

class ThreadsBleLinksSoak : public testing::ScriptTest {
protected:
    // How many steps the radio may fall behind the script.
    static constexpr std::uint64_t kRadioLag = 2;
    // A paced run of this many steps has shown every outcome it checks, on any machine.
    static constexpr std::uint64_t kCoverageFrom = 1000;

    void SetUp() override {
        radio().reset();
        testing::ScriptTest::SetUp();
    }
    void TearDown() override {
        testing::ScriptTest::TearDown();
        radio().reset();
    }
    static bt::sim::Radio &radio() { return bt::sim::Radio::shared(); }

    // One seed: `steps` script actions against as many radio actions.
    void run(std::uint64_t seed, std::uint64_t steps) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        radio().reset();
        const bt::sim::CancelReply replies[] = {
            bt::sim::CancelReply::Disconnected, bt::sim::CancelReply::FailedToConnect,
            bt::sim::CancelReply::ConnectedAnyway, bt::sim::CancelReply::Nothing};
        for (std::size_t i = 0; i < kDevices.size(); ++i) {
            radio().addPeripheral(
                sensor(kDevices[i], i % 2 == 0 ? Answers::Automatic : Answers::Held, replies[i]));
        }
        host::Object ble = engine.instantiate("ZoBle");
        std::shared_ptr<host::SignalLog> log = engine.record(ble);
        Promises promises;
        std::atomic<std::uint64_t> scriptSteps{0};
        std::atomic<bool> scriptDone{false};
        std::atomic<bool> radioDone{false};

        std::thread mainThread([&] {
            Random random(seed);
            auto call = [&](const char *method, const host::Args &args) {
                return engine.call(ble, method, args).value;
            };
            // The script's handlers: as a game does, discover a new link and subscribe to what
            // it offers.
            auto observe = [&] {
                engine.flush();
                for (const host::Signal &signal : log->take()) {
                    promises.observe(signal);
                    if (scriptDone) {
                        continue;
                    }
                    const String id = signal.args.empty() ? String() : String(signal.args[0]);
                    if (signal.name == "connection_changed" && bool(signal.args[1]) &&
                        random.percent(80)) {
                        call("discover", {id});
                    } else if (signal.name == "services_discovered" &&
                               godot::Array(signal.args[1]).size() > 0) {
                        promises.issued(call("subscribe", {id, String("2a37"), true}),
                                        text(signal.args[0]));
                        promises.issued(call("read", {id, String("2a38")}), text(signal.args[0]));
                    }
                }
            };
            // The schedule is paced by steps, not by the machine's speed: the worker finishes
            // each step's calls before the next step, and the radio stays within a few steps
            // of the script. Unpaced, a loaded machine lets the worker fall far behind, and
            // links are lost before their operations reach them.
            auto workerCaughtUp = [&] {
                const std::int64_t probe = call("read", {String(kProbe), String("2a19")});
                promises.issued(probe, kProbe);
                return soak::waitFor([&] { return promises.completedOnce(probe); }, observe);
            };
            call("request_permission", {});
            for (std::uint64_t at = 0; at < steps && promises.failures().empty(); ++at) {
                script(random, promises, call);
                observe();
                EXPECT_TRUE(workerCaughtUp()) << "the worker never finished step " << at;
                ++scriptSteps;
                soak::waitFor([&] { return scriptSteps <= radioSteps_ + kRadioLag; }, observe);
            }
            scriptDone = true;
            // The adapter goes: every link ends, and with it every operation. Only once the
            // radio's own actions have stopped, or one of them could power it on again.
            while (!radioDone) {
                std::this_thread::yield();
            }
            radio().setState(bt::kStatePoweredOff);
            const bool ended = soak::waitFor([&] { return promises.everythingEnded(); }, observe);
            EXPECT_TRUE(ended) << "never ended:" << promises.unfinished();
        });

        Random random(seed ^ 0xA5A5A5A5ULL);
        while (!scriptDone) {
            // Keep pace with the script: about one radio action per script action.
            if (radioSteps_ >= scriptSteps) {
                std::this_thread::yield();
                continue;
            }
            ++radioSteps_;
            drive(random);
        }
        radioDone = true;
        mainThread.join();
        radioSteps_ = 0;

        for (const std::string &failure : promises.failures()) {
            ADD_FAILURE() << failure;
        }
        if (steps >= kCoverageFrom) {
            EXPECT_TRUE(covered(promises))
                << "after " << scriptSteps << " steps: " << promises.losses() << " losses;"
                << promises.outcomes();
        }
        std::cout << "seed " << seed << ": " << scriptSteps << " steps, " << promises.issuedCount()
                  << " operations, " << promises.losses() << " losses, "
                  << promises.outcome("disconnected") << " failed by a loss;" << promises.outcomes()
                  << "\n";
        ble.unref();
        engine.flush();
    }

    // Whether the run has shown operations that succeed, operations that a link loss fails, and
    // losses.
    static bool covered(const Promises &promises) {
        return promises.outcome("ok") > 0 && promises.outcome("disconnected") > 0 &&
               promises.losses() > 0;
    }

    template <typename Call>
    void script(Random &random, Promises &promises, Call &call) {
        const std::size_t roll = random.below(100);
        const std::vector<std::string> up = promises.upIds();
        auto anyId = [&] {
            return random.percent(85) ? random.pick(kDevices) : random.pick(kStrangers);
        };
        if (roll < 12) {
            const std::string id = anyId();
            promises.connectCalled(id);
            call("connect_device", {String(id.c_str())});
        } else if (roll < 15) {
            call("disconnect_device", {String(anyId().c_str())});
        } else if (roll < 25) {
            call("discover", {String((up.empty() ? anyId() : random.pick(up)).c_str())});
        } else if (roll < 60) {
            static const std::vector<std::string> characteristics = {"2a37", "2A38", "2a39", "2a19",
                                                                     "zz"};
            const std::string id = !up.empty() && random.percent(80) ? random.pick(up) : anyId();
            const String c(random.pick(characteristics).c_str());
            std::int64_t op = 0;
            switch (random.below(3)) {
                case 0:
                    op = call("read", {String(id.c_str()), c});
                    break;
                case 1: {
                    godot::PackedByteArray data;
                    data.resize(static_cast<std::int64_t>(random.below(20)));
                    op = call("write", {String(id.c_str()), c, data, random.percent(60)});
                    break;
                }
                default:
                    op = call("subscribe", {String(id.c_str()), c, random.percent(70)});
            }
            promises.issued(op, id);
        }
        // Otherwise the script does nothing this frame.
    }

    void drive(Random &random) {
        const std::size_t roll = random.below(1000);
        if (radio().state() != bt::kStatePoweredOn && random.percent(5)) {
            radio().setState(bt::kStatePoweredOn);
        } else if (roll < 500) {
            const std::vector<bt::sim::Request> held = radio().held();
            if (held.empty()) {
                return;
            }
            const bt::sim::Request &request = random.percent(60) ? held.front() : random.pick(held);
            if (request.kind == bt::sim::RequestKind::Connect && random.percent(20)) {
                radio().failConnection(request.id);
            } else if (request.kind != bt::sim::RequestKind::Connect && random.percent(15)) {
                radio().answer(request.id, bt::sim::attError(0x0E));
            } else {
                radio().answer(request.id);
            }
        } else if (roll < 700) {
            radio().notify(*bt::Identifier::parse(random.pick(kDevices)), uuid("2A37"),
                           {static_cast<std::uint8_t>(random.below(256))});
        } else if (roll < 720) {
            radio().loseLink(
                *bt::Identifier::parse(random.pick(kDevices)),
                random.percent(50) ? std::optional<bt::Error>(bt::sim::linkLost()) : std::nullopt);
        } else if (roll < 724) {
            static const std::vector<bt::ManagerState> off = {
                bt::kStatePoweredOff, bt::kStateResetting, bt::kStateUnsupported};
            radio().setState(random.pick(off));
        } else if (roll < 790) {
            radio().setCanSendWriteWithoutResponse(*bt::Identifier::parse(random.pick(kDevices)),
                                                   random.percent(70));
        }
    }

private:
    std::atomic<std::uint64_t> radioSteps_{0};
};

TEST_F(ThreadsBleLinksSoak, RandomScheduleKeepsEveryPromise) {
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
