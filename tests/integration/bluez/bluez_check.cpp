// Drives ZoBle through a BlueZ peer as a game script would: the shipped library is opened from
// its file and loaded through its entry, as the engine does; "ZoBle" objects are created by name,
// methods are called with Variants, and the engine's main loop flushes deferred calls until the
// expected signals arrive or a bounded wait ends. Every signal is printed. The peer (bed.py on
// python-dbusmock) is driven through control.sh: notifications, links dropped by the peripheral,
// the adapter switched off, the peer leaving the bus, stopped (SIGSTOP) and killed.
//
//   zo_bluez_integration --phase absent --control <control.sh>   no org.bluez on the bus
//   zo_bluez_integration --phase denied --control <control.sh>   the bus's policy denies BlueZ
//   zo_bluez_integration --phase peer --control <control.sh>     the peer runs, set up by bed.py
#include <sys/wait.h>
#include <unistd.h>

#include <spawn.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "godot_cpp/variant/array.hpp"
#include "godot_cpp/variant/dictionary.hpp"
#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/packed_string_array.hpp"
#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/variant.hpp"
#include "main_loop.hpp"
#include "zo/host/engine.hpp"

extern char **environ;

namespace {

namespace host = zo::host;
using zo::integration::Clock;
using zo::integration::describe;
using zo::integration::millisSince;
using zo::integration::text;

// The peer's devices (bed.py).
constexpr const char *kStrap = "AA:BB:CC:00:00:01";
constexpr const char *kTrainer = "AA:BB:CC:00:00:02";
constexpr const char *kStrapName = "Zo HR Strap";
constexpr const char *kTrainerName = "Zo Trainer";
constexpr const char *kLampName = "Zo Lamp";
constexpr const char *kTemplateName = "Zo Template";

std::string full(const std::string &shortUuid) {
    return "0000" + shortUuid + "-0000-1000-8000-00805f9b34fb";
}
const std::string kVendorService = "6e40fec1-b5a3-f393-e0a9-e50e24dcca9e";
const std::string kVendorCommand = "6e40fec2-b5a3-f393-e0a9-e50e24dcca9e";
const std::string kVendorFaulty = "6e40fec3-b5a3-f393-e0a9-e50e24dcca9e";

constexpr double kWait = 8.0;          // seconds: the longest a step waits for its signals
constexpr double kQuiet = 0.6;         // seconds: how long "nothing more comes" is watched
constexpr double kFreeBoundMs = 50.0;  // freeing a ZoBle never waits for the peer

// Mirrors the property names of the service table.
std::string table(
    const std::vector<
        std::pair<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>>>
        &services) {
    godot::Array out;
    for (const auto &[uuid, characteristics] : services) {
        godot::Dictionary service;
        service["uuid"] = godot::String::utf8(uuid.c_str());
        godot::Array list;
        for (const auto &[charUuid, props] : characteristics) {
            godot::Dictionary characteristic;
            characteristic["uuid"] = godot::String::utf8(charUuid.c_str());
            godot::Array names;
            for (const std::string &prop : props) {
                names.push_back(godot::String::utf8(prop.c_str()));
            }
            characteristic["props"] = names;
            list.push_back(characteristic);
        }
        service["characteristics"] = list;
        out.push_back(service);
    }
    return describe(out);
}

godot::PackedByteArray bytes(std::initializer_list<int> values) {
    godot::PackedByteArray out;
    for (int value : values) {
        out.push_back(value);
    }
    return out;
}

godot::PackedByteArray filled(int count, int value) {
    godot::PackedByteArray out;
    for (int i = 0; i < count; ++i) {
        out.push_back(value);
    }
    return out;
}

godot::PackedStringArray strings(std::initializer_list<const char *> values) {
    godot::PackedStringArray out;
    for (const char *value : values) {
        out.push_back(godot::String::utf8(value));
    }
    return out;
}

godot::Variant str(const std::string &value) {
    return godot::String::utf8(value.c_str());
}

// control.sh: the peer's process and its test interface.
class Control {
public:
    explicit Control(std::string path) : _path(std::move(path)) {}

    // Runs control.sh with the arguments; its standard output goes to `out`. True on success.
    bool run(const std::vector<std::string> &args, std::string *out = nullptr) const {
        std::vector<std::string> all = {"/bin/bash", _path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::string line;
        for (const std::string &arg : args) {
            line += " " + arg;
        }
        std::printf("-- control.sh%s\n", line.c_str());
        std::fflush(stdout);

        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        std::string output;
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        close(pipeFds[0]);
        if (spawned != 0) {
            return false;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (out != nullptr) {
            *out = output;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    std::string _path;
};

struct Seen {
    std::size_t index;  // arrival order
    std::string tag;
    host::Signal signal;
};

using Match = std::function<bool(const host::Args &)>;

// The script's side: ZoBle objects by tag, every signal they sent, and what failed.
class Script {
public:
    Script()
        : _loop(_engine, [this](const std::string &tag, const host::Signal &signal) {
              _seen.push_back(Seen{_seen.size(), tag, signal});
          }) {}

    bool load() {
        if (_engine.load_library(ZO_SHIPPED_LIBRARY)) {
            return true;
        }
        for (const std::string &error : _engine.take_errors()) {
            std::printf("%s\n", error.c_str());
        }
        return false;
    }

    bool create(const std::string &tag) {
        host::Object ble = _engine.instantiate("ZoBle");
        if (!ble.is_valid()) {
            fail("ZoBle was not created");
            return false;
        }
        _objects[tag] = ble;
        _loop.watch(tag, ble);
        return true;
    }

    godot::Variant call(const std::string &tag, const std::string &method,
                        const host::Args &args = {}) {
        std::string line;
        for (const godot::Variant &arg : args) {
            line += (line.empty() ? "" : ", ") + describe(arg);
        }
        std::printf("-- %s.%s(%s)\n", tag.c_str(), method.c_str(), line.c_str());
        std::fflush(stdout);
        const host::CallResult result = _engine.call(_objects[tag], method, args);
        if (!result.ok()) {
            fail(method + " was refused");
        }
        return result.value;
    }

    // Frees the object (its last reference) and says how long that took, in milliseconds.
    double free(const std::string &tag) {
        _loop.forget(tag);
        host::Object ble = _objects[tag];
        _objects.erase(tag);
        const Clock::time_point start = Clock::now();
        ble.unref();
        const double ms = millisSince(start);
        std::printf("timing: freeing ZoBle %s took %.2f ms\n", tag.c_str(), ms);
        std::fflush(stdout);
        return ms;
    }

    void finish() {
        for (auto &[tag, ble] : _objects) {
            _loop.forget(tag);
            ble.unref();
        }
        _objects.clear();
        _engine.flush();
        for (const std::string &error : _engine.take_errors()) {
            fail("engine error: " + error);
        }
        _engine.unload();
    }

    std::size_t mark() const { return _seen.size(); }

    const Seen *find(std::size_t from, const std::string &tag, const std::string &name,
                     const Match &match = nullptr) const {
        for (std::size_t i = from; i < _seen.size(); ++i) {
            const Seen &seen = _seen[i];
            if (seen.tag == tag && seen.signal.name == name &&
                (!match || match(seen.signal.args))) {
                return &seen;
            }
        }
        return nullptr;
    }

    std::size_t count(std::size_t from, const std::string &tag, const std::string &name,
                      const Match &match = nullptr) const {
        std::size_t n = 0;
        for (std::size_t i = from; i < _seen.size(); ++i) {
            const Seen &seen = _seen[i];
            n += seen.tag == tag && seen.signal.name == name && (!match || match(seen.signal.args));
        }
        return n;
    }

    std::vector<const Seen *> all(std::size_t from, const std::string &tag,
                                  const std::string &name) const {
        std::vector<const Seen *> out;
        for (std::size_t i = from; i < _seen.size(); ++i) {
            if (_seen[i].tag == tag && _seen[i].signal.name == name) {
                out.push_back(&_seen[i]);
            }
        }
        return out;
    }

    // Waits for a signal that matches; fails the run when none comes in time.
    const Seen *await(std::size_t from, const std::string &tag, const std::string &name,
                      const Match &match, const std::string &what, double seconds = kWait) {
        if (!_loop.runUntil([&] { return find(from, tag, name, match) != nullptr; }, seconds)) {
            fail("no " + what + " within " + std::to_string(static_cast<int>(seconds)) + " s");
            return nullptr;
        }
        return find(from, tag, name, match);
    }

    bool runUntil(const std::function<bool()> &done, double seconds = kWait) {
        return _loop.runUntil(done, seconds);
    }
    void runFor(double seconds) { _loop.runFor(seconds); }

    void fail(const std::string &why) {
        std::printf("FAIL: %s\n", why.c_str());
        std::fflush(stdout);
        _failed = true;
    }
    void expect(bool condition, const std::string &what) {
        if (!condition) {
            fail(what);
        }
    }
    void expectEqual(const std::string &got, const std::string &expected, const std::string &what) {
        if (got != expected) {
            fail(what + ":\n    got      " + got + "\n    expected " + expected);
        }
    }
    bool failed() const { return _failed; }

private:
    host::Engine _engine;
    std::map<std::string, host::Object> _objects;
    std::deque<Seen> _seen;  // stays put as it grows: the pointers handed out remain valid
    zo::integration::MainLoop _loop;
    bool _failed = false;
};

// Matchers over a signal's arguments.
Match argIs(std::size_t index, const godot::Variant &value) {
    return [index, value](const host::Args &args) {
        return args.size() > index && describe(args[index]) == describe(value);
    };
}
Match both(Match a, Match b) {
    return [a, b](const host::Args &args) { return a(args) && b(args); };
}
Match opIs(std::int64_t op) {
    return argIs(1, godot::Variant(op));
}

std::string stateName(Script &script, const std::string &tag) {
    return text(script.call(tag, "get_state_name"));
}

// The peripherals a scan reported since `from`: name -> the last report's arguments.
std::map<std::string, host::Args> reports(const Script &script, std::size_t from,
                                          const std::string &tag) {
    std::map<std::string, host::Args> out;
    for (const Seen *seen : script.all(from, tag, "device_found")) {
        if (seen->signal.args.size() == 4) {
            out[text(seen->signal.args[1])] = seen->signal.args;
        }
    }
    return out;
}

// The ids scripts learn from scans, by device name.
struct Ids {
    std::string strap;
    std::string trainer;
};

bool isPeripheralId(const std::string &id) {
    if (id.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

void ready(Script &script, const std::string &tag) {
    const std::size_t from = script.mark();
    script.expect(static_cast<std::int64_t>(script.call(tag, "get_state")) == -1,
                  "a new ZoBle answers get_state -1");
    script.call(tag, "request_permission");
    script.await(from, tag, "adapter_state_changed", argIs(0, godot::Variant(std::int64_t{2})),
                 "adapter_state_changed(STATE_READY)");
    script.expectEqual(stateName(script, tag), "powered_on", "get_state_name");
}

constexpr const char *kStrapAdv =
    "{\"service_uuids\": [\"0000180d-0000-1000-8000-00805f9b34fb\", "
    "\"0000180f-0000-1000-8000-00805f9b34fb\"], \"service_data\": "
    "{\"0000180d-0000-1000-8000-00805f9b34fb\": <5a>}, \"manufacturer_data\": <5701010203>, "
    "\"connectable\": false}";

// A scan for heart-rate straps reports the strap alone; an unfiltered one every device, the
// one with badly typed properties included.
Ids scans(Script &script, const Control &control) {
    Ids ids;
    std::size_t from = script.mark();
    script.call("ble", "start_scan", {strings({" 180D"})});
    script.await(from, "ble", "device_found", argIs(1, str(kStrapName)), "device_found(strap)");
    script.runFor(kQuiet);
    std::map<std::string, host::Args> found = reports(script, from, "ble");
    script.expect(found.size() == 1, "a scan for 180D reports the heart-rate strap alone");
    if (found.count(kStrapName) != 0) {
        const host::Args &strap = found[kStrapName];
        ids.strap = text(strap[0]);
        script.expect(isPeripheralId(ids.strap),
                      "peripheral id " + ids.strap + " is 36 upper-case characters");
        script.expectEqual(describe(strap[2]), "-52", "strap rssi");
        script.expectEqual(describe(strap[3]), kStrapAdv, "strap advertisement");
    }
    std::string calls;
    control.run({"calls"}, &calls);
    script.expect(
        calls.find("SetDiscoveryFilter 0000180d-0000-1000-8000-00805f9b34fb") != std::string::npos,
        "the filtered scan set BlueZ's discovery filter to 180D");
    script.call("ble", "stop_scan");

    from = script.mark();
    script.call("ble", "start_scan", {godot::PackedStringArray()});
    script.runUntil([&] {
        const auto now = reports(script, from, "ble");
        return now.size() >= 4;
    });
    script.runFor(kQuiet);
    found = reports(script, from, "ble");
    for (const char *name : {kStrapName, kTrainerName, kLampName, kTemplateName}) {
        script.expect(found.count(name) != 0, std::string("the unfiltered scan found ") + name);
    }
    if (found.count(kStrapName) != 0) {
        script.expectEqual(text(found[kStrapName][0]), ids.strap,
                           "the strap keeps its id from scan to scan");
    }
    if (found.count(kTrainerName) != 0) {
        const host::Args &trainer = found[kTrainerName];
        ids.trainer = text(trainer[0]);
        script.expect(isPeripheralId(ids.trainer) && ids.trainer != ids.strap,
                      "the trainer has an id of its own");
        script.expectEqual(describe(trainer[2]), "-60", "trainer rssi");
        script.expectEqual(describe(trainer[3]),
                           "{\"service_uuids\": [\"" + full("1826") + "\", \"" + kVendorService +
                               "\"], \"service_data\": {\"" + full("1826") +
                               "\": <012000>}, \"manufacturer_data\": <69091020>, "
                               "\"connectable\": false}",
                           "trainer advertisement");
    }
    if (found.count(kLampName) != 0) {
        script.expectEqual(describe(found[kLampName][3]),
                           "{\"service_uuids\": [], \"service_data\": {}, \"manufacturer_data\": "
                           "<>, \"connectable\": false}",
                           "an advertisement with nothing in it");
    }
    if (found.count(kTemplateName) != 0) {
        // ManufacturerData and ServiceData of the wrong types are dropped, the rest is kept.
        script.expectEqual(describe(found[kTemplateName][2]), "-79", "rssi beside bad fields");
        script.expectEqual(describe(found[kTemplateName][3]),
                           "{\"service_uuids\": [], \"service_data\": {}, \"manufacturer_data\": "
                           "<>, \"connectable\": false}",
                           "bad fields give empty entries");
    }

    // A changed advertisement is a new report.
    from = script.mark();
    control.run({"advertise", kTrainer, "-67"});
    script.await(from, "ble", "device_found",
                 both(argIs(0, str(ids.trainer)), argIs(2, godot::Variant(std::int64_t{-67}))),
                 "device_found(trainer) with the new rssi -67");
    script.call("ble", "stop_scan");
    return ids;
}

bool connect(Script &script, const std::string &tag, const std::string &id) {
    const std::size_t from = script.mark();
    script.call(tag, "connect_device", {str(id)});
    return script.await(from, tag, "connection_changed",
                        both(argIs(0, str(id)), argIs(1, godot::Variant(true))),
                        "connection_changed(" + id + ", true)") != nullptr;
}

// The link report of `id` since `from`, once; fails unless it is (id, false, reason) and the
// only one in a quiet period.
void expectLinkEnd(Script &script, std::size_t from, const std::string &tag, const std::string &id,
                   const std::string &reason) {
    const Match link = argIs(0, str(id));
    const Seen *seen = script.await(from, tag, "connection_changed", link,
                                    "connection_changed(" + id + ", false, \"" + reason + "\")");
    if (seen == nullptr) {
        return;
    }
    script.expectEqual(describe(seen->signal.args[1]) + " " + describe(seen->signal.args[2]),
                       "false \"" + reason + "\"", "the link's end");
    script.runFor(kQuiet);
    script.expect(script.count(from, tag, "connection_changed", link) == 1,
                  "the link's end is reported once");
}

std::string discover(Script &script, const std::string &id) {
    const std::size_t from = script.mark();
    script.call("ble", "discover", {str(id)});
    const Seen *seen = script.await(from, "ble", "services_discovered", argIs(0, str(id)),
                                    "services_discovered(" + id + ")");
    return seen == nullptr ? "" : describe(seen->signal.args[1]);
}

// Starts an operation, waits for its "op_completed" and checks (ok, error).
void expectOp(Script &script, const std::string &method, const host::Args &args,
              const std::string &outcome, const std::string &what) {
    const std::size_t from = script.mark();
    const std::int64_t op = script.call("ble", method, args);
    const Seen *seen = script.await(from, "ble", "op_completed", opIs(op), what);
    if (seen != nullptr) {
        script.expectEqual(describe(seen->signal.args[2]) + " " + describe(seen->signal.args[3]),
                           outcome, what);
    }
}

void values(Script &script, const std::string &id, std::size_t from, const std::string &charUuid,
            const std::vector<std::string> &expected, const std::string &what) {
    const Match match = both(argIs(0, str(id)), argIs(1, str(charUuid)));
    script.runUntil(
        [&] { return script.count(from, "ble", "value_received", match) >= expected.size(); });
    script.runFor(kQuiet);
    std::string got;
    for (const Seen *seen : script.all(from, "ble", "value_received")) {
        if (match(seen->signal.args)) {
            got += describe(seen->signal.args[2]) + " ";
        }
    }
    std::string want;
    for (const std::string &value : expected) {
        want += value + " ";
    }
    script.expectEqual(got, want, what);
}

// The diagnostic a subscription gives: which way its notifications come.
void expectPath(Script &script, std::size_t from, const std::string &id, const std::string &uuid,
                const std::string &path) {
    const std::string line = "subscribe " + id + " " + full(uuid) + ": " + path;
    script.await(from, "ble", "diagnostic", argIs(0, str(line)), "diagnostic \"" + line + "\"");
}

// Waits until the peer's record of calls holds `entry`.
void expectCall(Script &script, const Control &control, const std::string &entry,
                const std::string &what) {
    std::string calls;
    for (int i = 0; i < 20 && calls.find(entry) == std::string::npos; ++i) {
        script.runFor(0.1);
        control.run({"calls"}, &calls);
    }
    script.expect(calls.find(entry) != std::string::npos, what);
}

void strapLink(Script &script, const Control &control, const Ids &ids) {
    const std::size_t linked = script.mark();
    if (!connect(script, "ble", ids.strap)) {
        return;
    }
    script.expectEqual(
        discover(script, ids.strap),
        table({{full("180d"), {{full("2a37"), {"notify"}}, {full("2a38"), {"read"}}}},
               {full("180f"), {{full("2a19"), {"read", "notify"}}}}}),
        "the strap's service table");
    // Unbonded, its services were exported with the connection: that is no change of them.
    script.runFor(1.0);
    script.expect(script.count(linked, "ble", "diagnostic") == 0,
                  "no diagnostic after connecting and discovering the strap");

    // The heart rate comes through the socket BlueZ hands out: a burst, in order, none lost.
    std::size_t from = script.mark();
    expectOp(script, "subscribe", {str(ids.strap), str("2A37"), godot::Variant(true)}, "true \"\"",
             "subscribe(2A37)");
    expectPath(script, from, ids.strap, "2a37", "notifications through AcquireNotify");
    from = script.mark();
    std::vector<std::string> burst = {"notify", kStrap, "2a37"};
    std::vector<std::string> expected;
    for (int i = 0; i < 300; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x", 0x06 + i / 256, i % 256);
        burst.push_back(hex);
        expected.push_back(std::string("<") + hex + ">");
    }
    control.run(burst);
    values(script, ids.strap, from, full("2a37"), expected,
           "300 notifications through the socket, in order");

    // The battery level's socket is held by another client: StartNotify serves it.
    from = script.mark();
    expectOp(script, "subscribe", {str(ids.strap), str("2a19"), godot::Variant(true)}, "true \"\"",
             "subscribe(2a19)");
    expectPath(script, from, ids.strap, "2a19",
               "notifications through StartNotify (AcquireNotify: Notify acquired)");
    from = script.mark();
    control.run({"notify", kStrap, "2a19", "60", "61"});
    values(script, ids.strap, from, full("2a19"), {"<60>", "<61>"},
           "two notifications through StartNotify, in order");

    // bluetoothd reports what it read both as the reply and as a change of Value.
    from = script.mark();
    expectOp(script, "read", {str(ids.strap), str("2a38")}, "true \"\"", "read(2a38)");
    values(script, ids.strap, from, full("2a38"), {"<01>"}, "one value per read");
    const Seen *value = script.find(from, "ble", "value_received");
    const Seen *done = script.find(from, "ble", "op_completed");
    script.expect(value != nullptr && done != nullptr && value->index < done->index,
                  "the read's value comes before its completion");

    // The strap's attribute table loses its battery service under the link: the script is
    // told, and a new discovery shows the table as it is now.
    from = script.mark();
    control.run({"remove-service", kStrap, "180f"});
    script.await(
        from, "ble", "diagnostic",
        argIs(0, str(ids.strap + " invalidated services: " + full("180f") + " (discover again)")),
        "the diagnostic that the battery service was invalidated");
    script.expectEqual(
        discover(script, ids.strap),
        table({{full("180d"), {{full("2a37"), {"notify"}}, {full("2a38"), {"read"}}}}}),
        "the strap's service table without its battery service");

    // Unsubscribed, the strap has no subscriber left to notify (the peer refuses to send).
    expectOp(script, "subscribe", {str(ids.strap), str("2a37"), godot::Variant(false)}, "true \"\"",
             "subscribe(2a37, false)");
    expectCall(script, control, std::string("ReleaseNotify ") + kStrap + " " + full("2a37"),
               "unsubscribing closed the peer's end of the socket");
    script.expect(!control.run({"notify", kStrap, "2a37", "0650"}),
                  "after unsubscribing, BlueZ has no notification session for 2a37");

    // The peer closes its end mid-stream: what it sent first arrives, then the diagnostic; the
    // link stays, and unsubscribing has nothing left to stop.
    from = script.mark();
    expectOp(script, "subscribe", {str(ids.strap), str("2a37"), godot::Variant(true)}, "true \"\"",
             "subscribe(2a37) again");
    expectPath(script, from, ids.strap, "2a37", "notifications through AcquireNotify");
    from = script.mark();
    control.run({"notify", kStrap, "2a37", "0701", "0702"});
    control.run({"close-notify", kStrap, "2a37"});
    values(script, ids.strap, from, full("2a37"), {"<0701>", "<0702>"},
           "what the peer sent before closing its end");
    expectPath(script, from, ids.strap, "2a37",
               "notifications through AcquireNotify ended: BlueZ closed the socket");
    script.expect(script.count(from, "ble", "connection_changed") == 0,
                  "the link stays when the peer closes its end of the socket");
    expectOp(script, "subscribe", {str(ids.strap), str("2a37"), godot::Variant(false)}, "true \"\"",
             "subscribe(2a37, false) after the peer closed the socket");
}

void trainerLink(Script &script, const Control &control, const Ids &ids) {
    if (!connect(script, "ble", ids.trainer)) {
        return;
    }
    script.expectEqual(
        discover(script, ids.trainer),
        table({{full("1826"), {{full("2acc"), {"read"}}, {full("2ad9"), {"write", "indicate"}}}},
               {kVendorService,
                {{kVendorCommand, {"write", "write_no_response", "notify"}},
                 {kVendorFaulty, {"read", "write"}}}}}),
        "the trainer's service table");

    // The control point: indications on, then a request, answered by an indication.
    expectOp(script, "subscribe", {str(ids.trainer), str("2ad9"), godot::Variant(true)},
             "true \"\"", "subscribe(2ad9) to indications");
    std::size_t from = script.mark();
    expectOp(script, "write", {str(ids.trainer), str("2AD9"), bytes({0x00}), godot::Variant(true)},
             "true \"\"", "write(2AD9, <00>, with response)");
    values(script, ids.trainer, from, full("2ad9"), {"<800001>"}, "the control point's indication");
    expectOp(script, "write",
             {str(ids.trainer), str(kVendorCommand), bytes({0x01, 0x02}), godot::Variant(false)},
             "true \"\"", "write(fec2, <0102>, without response)");
    expectOp(script, "write",
             {str(ids.trainer), str(kVendorCommand), bytes({0x03}), godot::Variant(true)},
             "true \"\"", "write(fec2, <03>, with response)");
    std::string writes;
    control.run({"writes", kTrainer, "2ad9"}, &writes);
    script.expectEqual(writes, "request 00\n", "what the control point received");
    control.run({"writes", kTrainer, kVendorCommand}, &writes);
    script.expectEqual(writes, "command 0102\nrequest 03\n",
                       "what the command characteristic received, by write type");

    // ATT errors, as the remote device sends them, reach the script with their codes.
    expectOp(script, "read", {str(ids.trainer), str(kVendorFaulty)},
             "false \"att 0x80 application error\"", "read(fec3) answered by ATT error 0x80");
    expectOp(script, "write",
             {str(ids.trainer), str(kVendorFaulty), bytes({1}), godot::Variant(true)},
             "false \"att 0x03 write not permitted\"", "write(fec3) answered by ATT error 0x03");
    // Longer than any attribute: refused at once as a peripheral would, never sent to the bus.
    expectOp(script, "write",
             {str(ids.trainer), str(kVendorCommand), filled(600, 7), godot::Variant(true)},
             "false \"att 0x0d invalid attribute value length\"", "write(fec2) of 600 bytes");

    from = script.mark();
    script.call("ble", "disconnect_device", {str(ids.trainer)});
    expectLinkEnd(script, from, "ble", ids.trainer, "local");
}

// The peripheral ends the link: the reason bluetoothd gives becomes the link's reason.
void peerDrops(Script &script, const Control &control, const Ids &ids) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Remote", "remote"},
        {"Timeout", "link lost"},
    };
    bool linked = true;  // from strapLink
    for (const auto &[reason, text] : cases) {
        if (!linked && !connect(script, "ble", ids.strap)) {
            return;
        }
        linked = false;
        const std::size_t from = script.mark();
        control.run({"drop", kStrap, reason});
        expectLinkEnd(script, from, "ble", ids.strap, text);
    }
}

// The adapter goes off with two links up: STATE_OFF, then each link once with "adapter off",
// whether bluetoothd reports Powered before the links' ends (its own order) or after them (the
// kernel closed the links first).
void adapterOff(Script &script, const Control &control, const Ids &ids,
                const std::vector<std::string> &power) {
    if (!connect(script, "ble", ids.strap) || !connect(script, "ble", ids.trainer)) {
        return;
    }
    const std::size_t from = script.mark();
    control.run(power);
    const Seen *off =
        script.await(from, "ble", "adapter_state_changed",
                     argIs(0, godot::Variant(std::int64_t{0})), "adapter_state_changed(STATE_OFF)");
    for (const std::string &id : {ids.strap, ids.trainer}) {
        expectLinkEnd(script, from, "ble", id, "adapter off");
        const Seen *link = script.find(from, "ble", "connection_changed", argIs(0, str(id)));
        script.expect(off == nullptr || link == nullptr || off->index < link->index,
                      "STATE_OFF comes before the links' ends");
    }
    script.expectEqual(stateName(script, "ble"), "powered_off", "get_state_name while off");
    std::size_t attempt = script.mark();
    script.call("ble", "connect_device", {str(ids.strap)});
    expectLinkEnd(script, attempt, "ble", ids.strap, "adapter off");

    attempt = script.mark();
    control.run({"power", "on"});
    script.await(attempt, "ble", "adapter_state_changed", argIs(0, godot::Variant(std::int64_t{2})),
                 "adapter_state_changed(STATE_READY) when the adapter is back on");
}

// bluetoothd leaves the bus with a link up and a scan wanted, then comes back.
void peerRestarts(Script &script, const Control &control, const Ids &ids) {
    if (!connect(script, "ble", ids.strap)) {
        return;
    }
    std::size_t from = script.mark();
    script.call("ble", "start_scan", {godot::PackedStringArray()});
    script.runUntil([&] { return !reports(script, from, "ble").empty(); });
    from = script.mark();
    control.run({"stop"});
    expectLinkEnd(script, from, "ble", ids.strap, "adapter reset");
    script.expectEqual(stateName(script, "ble"), "resetting", "get_state_name without bluetoothd");
    script.expect(static_cast<std::int64_t>(script.call("ble", "get_state")) == -1,
                  "get_state is STATE_UNKNOWN without bluetoothd");
    script.expect(script.count(from, "ble", "adapter_state_changed") == 0,
                  "no adapter_state_changed while bluetoothd is away");

    from = script.mark();
    control.run({"start"});
    script.await(from, "ble", "adapter_state_changed", argIs(0, godot::Variant(std::int64_t{2})),
                 "adapter_state_changed(STATE_READY) when bluetoothd is back");
    // The wanted scan resumes by itself, and the devices keep their ids.
    script.await(from, "ble", "device_found", argIs(1, str(kStrapName)),
                 "device_found(strap) from the resumed scan");
    const auto found = reports(script, from, "ble");
    if (found.count(kStrapName) != 0) {
        script.expectEqual(text(found.at(kStrapName)[0]), ids.strap,
                           "the strap keeps its id across a restart of bluetoothd");
    }
    script.call("ble", "stop_scan");
    if (connect(script, "ble", ids.strap)) {
        script.expect(!discover(script, ids.strap).empty(), "discovery after the restart");
    }
}

// The only adapter leaves the bus with a link up (a dongle unplugged): no adapter is
// "unsupported"; when it is back, a scan finds the devices again under the same ids.
void adapterRemoved(Script &script, const Control &control, const Ids &ids) {
    std::size_t from = script.mark();
    control.run({"adapter", "remove"});
    script.await(from, "ble", "adapter_state_changed", argIs(0, godot::Variant(std::int64_t{0})),
                 "adapter_state_changed(STATE_OFF) when the adapter is gone");
    expectLinkEnd(script, from, "ble", ids.strap, "unsupported");
    script.expectEqual(stateName(script, "ble"), "unsupported", "get_state_name without adapter");

    from = script.mark();
    control.run({"adapter", "add"});
    script.await(from, "ble", "adapter_state_changed", argIs(0, godot::Variant(std::int64_t{2})),
                 "adapter_state_changed(STATE_READY) when the adapter is back");
    script.call("ble", "start_scan", {godot::PackedStringArray()});
    script.runUntil([&] { return reports(script, from, "ble").size() >= 4; });
    const auto found = reports(script, from, "ble");
    for (const auto &[name, id] :
         {std::make_pair(kStrapName, ids.strap), std::make_pair(kTrainerName, ids.trainer)}) {
        script.expect(found.count(name) != 0 && text(found.at(name)[0]) == id,
                      std::string(name) + " keeps its id when its adapter comes back");
    }
    script.call("ble", "stop_scan");
    if (connect(script, "ble", ids.strap)) {
        script.expect(!discover(script, ids.strap).empty(), "discovery on the adapter back");
    }
}

// Freezes the peer, starts `start` on a fresh ZoBle and frees it: the engine thread must not
// wait for the peer.
void freeWhileFrozen(Script &script, const Control &control, const std::string &what,
                     const std::function<void(const std::string &tag)> &prepare,
                     const std::function<void(const std::string &tag)> &start) {
    const std::string tag = "frozen";
    if (!script.create(tag)) {
        return;
    }
    ready(script, tag);
    prepare(tag);
    control.run({"freeze"});
    start(tag);
    script.runFor(0.2);
    const double ms = script.free(tag);
    script.expect(ms <= kFreeBoundMs, "freeing a ZoBle with " + what + " to a stopped peer took " +
                                          std::to_string(ms) + " ms (bound " +
                                          std::to_string(static_cast<int>(kFreeBoundMs)) + " ms)");
    control.run({"thaw"});
}

void faults(Script &script, const Control &control, const Ids &ids) {
    // A connection attempt that the stopped peer never answers. The fresh ZoBle never scanned:
    // it finds the trainer by id among BlueZ's managed objects.
    freeWhileFrozen(
        script, control, "a pending connect", [](const std::string &) {},
        [&](const std::string &tag) { script.call(tag, "connect_device", {str(ids.trainer)}); });
    // The withdrawn attempt must not leave the device connected once the peer answers.
    script.runFor(1.0);
    std::string calls;
    control.run({"calls"}, &calls);
    const std::size_t connectAt = calls.rfind(std::string("Connect ") + kTrainer);
    const std::size_t disconnectAt = calls.rfind(std::string("Disconnect ") + kTrainer);
    script.expect(connectAt != std::string::npos && disconnectAt != std::string::npos &&
                      disconnectAt > connectAt,
                  "a freed ZoBle cancels its connection attempt (Disconnect after Connect)");
    if (disconnectAt == std::string::npos || disconnectAt < connectAt) {
        control.run({"drop", kTrainer, "Local"});  // so that the rest can connect again
    }

    // A read that the stopped peer never answers.
    freeWhileFrozen(
        script, control, "a pending read",
        [&](const std::string &tag) {
            const std::size_t from = script.mark();
            script.call(tag, "connect_device", {str(ids.trainer)});
            script.await(from, tag, "connection_changed", argIs(1, godot::Variant(true)),
                         "connection_changed(trainer, true) for the second ZoBle");
            script.call(tag, "discover", {str(ids.trainer)});
            script.await(from, tag, "services_discovered", nullptr,
                         "services_discovered(trainer) for the second ZoBle");
        },
        [&](const std::string &tag) {
            script.call(tag, "read", {str(ids.trainer), str("2acc")});
        });

    // The link goes while a read is in flight to a stopped peer: the read fails once with
    // "disconnected", before the link's end; the read's late error adds nothing.
    control.run({"drop-on-read", kStrap, "Timeout"});
    control.run({"freeze"});
    std::size_t from = script.mark();
    std::int64_t op = script.call("ble", "read", {str(ids.strap), str("2a38")});
    script.runFor(0.3);
    script.expect(script.count(from, "ble", "op_completed", opIs(op)) == 0,
                  "a read to a stopped peer stays pending");
    control.run({"thaw"});
    expectLinkEnd(script, from, "ble", ids.strap, "link lost");
    script.expect(script.count(from, "ble", "op_completed", opIs(op)) == 1,
                  "the read completes exactly once when its link goes");
    const Seen *failedOp = script.find(from, "ble", "op_completed", opIs(op));
    const Seen *linkEnd = script.find(from, "ble", "connection_changed");
    if (failedOp != nullptr) {
        script.expectEqual(
            describe(failedOp->signal.args[2]) + " " + describe(failedOp->signal.args[3]),
            "false \"disconnected\"", "the read's outcome when its link goes");
        script.expect(linkEnd == nullptr || failedOp->index < linkEnd->index,
                      "the read fails before the link's end is reported");
    }

    // The peer goes away while stopped, with a connect and a read in flight: each completes
    // once, and the late errors of both calls add nothing.
    if (!connect(script, "ble", ids.strap)) {
        return;
    }
    discover(script, ids.strap);
    // Subscribed through the socket as the peer dies: nothing arrives after the link's end.
    expectOp(script, "subscribe", {str(ids.strap), str("2a37"), godot::Variant(true)}, "true \"\"",
             "subscribe(2a37) before the peer is killed");
    from = script.mark();
    control.run({"notify", kStrap, "2a37", "0801"});
    values(script, ids.strap, from, full("2a37"), {"<0801>"}, "a notification before the kill");
    control.run({"freeze"});
    from = script.mark();
    op = script.call("ble", "read", {str(ids.strap), str("2a38")});
    script.call("ble", "connect_device", {str(ids.trainer)});
    script.runFor(0.3);
    control.run({"kill"});
    expectLinkEnd(script, from, "ble", ids.strap, "adapter reset");
    expectLinkEnd(script, from, "ble", ids.trainer, "adapter reset");
    script.expect(script.count(from, "ble", "value_received") == 0,
                  "no value arrives once the killed peer's socket is gone");
    script.expect(script.count(from, "ble", "op_completed", opIs(op)) == 1,
                  "the read completes exactly once when the peer goes");
    const Seen *lost = script.find(from, "ble", "op_completed", opIs(op));
    if (lost != nullptr) {
        script.expectEqual(describe(lost->signal.args[2]) + " " + describe(lost->signal.args[3]),
                           "false \"disconnected\"", "the read's outcome when the peer goes");
    }
    from = script.mark();
    control.run({"start"});
    script.await(from, "ble", "adapter_state_changed", argIs(0, godot::Variant(std::int64_t{2})),
                 "adapter_state_changed(STATE_READY) after the peer was killed");
}

// The system bus itself goes with a read and a connect in flight (the peer frozen, so that
// neither is answered): each completes once, failed; once the bus and the peer are back, a
// connect that BlueZ refuses is reported.
void busRestarts(Script &script, const Control &control, const Ids &ids) {
    // A restarted peer has its devices again once a discovery has found them.
    auto rediscover = [&] {
        const std::size_t found = script.mark();
        script.call("ble", "start_scan", {godot::PackedStringArray()});
        script.runUntil([&] { return reports(script, found, "ble").size() >= 2; });
        script.call("ble", "stop_scan");
    };
    rediscover();
    if (!connect(script, "ble", ids.strap)) {
        return;
    }
    discover(script, ids.strap);
    control.run({"freeze"});
    std::size_t from = script.mark();
    const std::int64_t op = script.call("ble", "read", {str(ids.strap), str("2a38")});
    script.call("ble", "connect_device", {str(ids.trainer)});
    script.runFor(0.3);
    control.run({"bus-restart"});
    script.await(from, "ble", "op_completed", opIs(op), "the read completes when the bus goes");
    script.await(from, "ble", "connection_changed", argIs(0, str(ids.trainer)),
                 "the connect ends when the bus goes");
    script.runFor(kQuiet);
    script.expect(script.count(from, "ble", "op_completed", opIs(op)) == 1,
                  "the read completes exactly once when the bus goes");
    const Seen *read = script.find(from, "ble", "op_completed", opIs(op));
    script.expect(read != nullptr && !static_cast<bool>(read->signal.args[2]),
                  "the read fails when the bus goes");
    script.expect(script.count(from, "ble", "connection_changed", argIs(0, str(ids.trainer))) == 1,
                  "the connect ends exactly once when the bus goes");

    from = script.mark();
    control.run({"start"});
    script.await(from, "ble", "adapter_state_changed", argIs(0, godot::Variant(std::int64_t{2})),
                 "adapter_state_changed(STATE_READY) on the new bus", 15.0);
    rediscover();
    control.run({"refuse-connect", kTrainer});
    from = script.mark();
    script.call("ble", "connect_device", {str(ids.trainer)});
    const Seen *failed = script.await(from, "ble", "connection_changed", argIs(0, str(ids.trainer)),
                                      "the refused connect's report");
    script.expect(failed != nullptr && !static_cast<bool>(failed->signal.args[1]),
                  "a connect BlueZ refuses after the bus came back is reported as failed");
}

// A connection attempt that the central refuses at once, with the state's reason.
void refusedConnect(Script &script, const std::string &reason) {
    const std::size_t from = script.mark();
    const std::string id = "0A1B2C3D-0000-4000-8000-00805F9B34FB";
    script.call("ble", "connect_device", {str(id)});
    expectLinkEnd(script, from, "ble", id, reason);
}

// No org.bluez on the bus: unsupported, as on a machine without a Bluetooth stack.
void absent(Script &script) {
    script.expectEqual(stateName(script, "ble"), "not_started", "get_state_name of a new ZoBle");
    const std::size_t from = script.mark();
    script.call("ble", "request_permission");
    script.await(from, "ble", "adapter_state_changed", argIs(0, godot::Variant(std::int64_t{0})),
                 "adapter_state_changed(STATE_OFF) without BlueZ");
    script.expectEqual(stateName(script, "ble"), "unsupported", "get_state_name without BlueZ");
    script.expect(static_cast<std::int64_t>(script.call("ble", "get_state")) == 0,
                  "get_state is STATE_OFF without BlueZ");
    refusedConnect(script, "unsupported");
}

// The bus's policy lets this program see BlueZ but ask it nothing: unauthorized, with a
// diagnostic that says what to do.
void denied(Script &script) {
    const std::size_t from = script.mark();
    script.call("ble", "request_permission");
    script.await(from, "ble", "adapter_state_changed", argIs(0, godot::Variant(std::int64_t{1})),
                 "adapter_state_changed(STATE_UNAUTHORIZED) when the policy denies BlueZ");
    script.expectEqual(stateName(script, "ble"), "unauthorized", "get_state_name when denied");
    const Seen *advice = script.find(from, "ble", "diagnostic");
    script.expect(
        advice != nullptr && text(advice->signal.args[0]).find("policy") != std::string::npos,
        "a diagnostic says that the bus's policy denies BlueZ, and what to do");
    refusedConnect(script, "unauthorized");
}

void peer(Script &script, const Control &control) {
    ready(script, "ble");
    const Ids ids = scans(script, control);
    if (ids.strap.empty() || ids.trainer.empty()) {
        return;
    }
    strapLink(script, control, ids);
    trainerLink(script, control, ids);
    peerDrops(script, control, ids);
    adapterOff(script, control, ids, {"power", "off"});
    adapterOff(script, control, ids, {"power", "off", "links-first"});
    peerRestarts(script, control, ids);
    adapterRemoved(script, control, ids);
    faults(script, control, ids);
    busRestarts(script, control, ids);
}

int run(const std::string &phase, const Control &control) {
    Script script;
    if (!script.load() || !script.create("ble")) {
        std::printf("FAIL: %s did not load or ZoBle was not created\n", ZO_SHIPPED_LIBRARY);
        return 1;
    }
    if (phase == "absent") {
        absent(script);
    } else if (phase == "denied") {
        denied(script);
    } else {
        peer(script, control);
    }
    const double ms = script.free("ble");
    script.expect(ms <= kFreeBoundMs, "freeing the ZoBle took " + std::to_string(ms) + " ms");
    script.finish();
    std::printf(script.failed() ? "RESULT: FAIL\n" : "RESULT: PASS\n");
    return script.failed() ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    std::string phase;
    std::string control;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--phase") {
            phase = argv[i + 1];
        } else if (arg == "--control") {
            control = argv[i + 1];
        }
    }
    if ((phase == "absent" || phase == "denied" || phase == "peer") && !control.empty()) {
        return run(phase, Control(control));
    }
    std::fprintf(stderr, "usage: %s --phase absent|denied|peer --control <control.sh>\n", argv[0]);
    return 2;
}
