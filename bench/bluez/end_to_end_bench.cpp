// Notifications from 20 BlueZ links, end to end: a fast peer of our own (zo_bluez_fast_peer)
// owns org.bluez on a private system bus run by a real dbus-daemon, and sends paced
// notifications round-robin over 20 subscribed straps, by either path: datagrams on the
// sockets of AcquireNotify, or PropertiesChanged(Value) signals after StartNotify (the peer
// refusing AcquireNotify). The BlueZ backend takes them in, the central turns them into
// "value_received", and a script handler on this thread, which flushes deferred calls in a loop
// as the engine's main thread would, checks each link's sequence and the latency from the
// peer's send. The CPU time of every process involved is read around each run.
//
//   zo_bench_bluez_end_to_end [benchmark flags]      (the peer's path is compiled in)
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/entry.hpp"
#include "end_to_end.hpp"
#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/packed_string_array.hpp"
#include "godot_cpp/variant/string.hpp"
#include "zo/host/engine.hpp"

extern char **environ;

namespace zo::bench {
namespace {

constexpr int kLinks = 20;
constexpr double kSeconds = 5.0;

std::int64_t monotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

pid_t spawn(const std::vector<std::string> &args, int in, int out) {
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (std::string &arg : copy) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    }
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void reap(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// A private system bus and the fast peer on it, for the whole run; the library's backend keeps
// one bus connection for the process, so both outlive every benchmark.
class Bed {
public:
    static Bed &shared() {
        static Bed bed;
        return bed;
    }

    bool ok() const { return _error.empty(); }
    const std::string &error() const { return _error; }

    void send(const std::string &line) {
        const std::string text = line + "\n";
        if (write(_toPeer, text.data(), text.size()) < 0) {
            _error = "the peer's input closed";
        }
    }

    // Sends `line` and waits for the peer to answer with the same line.
    bool request(const std::string &line) {
        send(line);
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (this->line(&answer)) {
                return answer == line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    pid_t daemon() const { return _daemon; }
    pid_t peer() const { return _peer; }

    // A line the peer printed, if one is complete (never blocks).
    bool line(std::string *out) {
        char buffer[256];
        ssize_t n;
        while ((n = read(_fromPeer, buffer, sizeof buffer)) > 0) {
            _pending.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t end = _pending.find('\n');
        if (end == std::string::npos) {
            return false;
        }
        *out = _pending.substr(0, end);
        _pending.erase(0, end + 1);
        return true;
    }

    ~Bed() {
        if (_toPeer >= 0) {
            send("quit");
            close(_toPeer);
        }
        reap(_peer);
        reap(_daemon);
        if (!_dir.empty()) {
            std::remove((_dir + "/bus.conf").c_str());
            std::remove((_dir + "/system_bus_socket").c_str());
            rmdir(_dir.c_str());
        }
    }

    Bed(const Bed &) = delete;
    Bed &operator=(const Bed &) = delete;

private:
    Bed() {
        char dir[] = "/tmp/zo-bluez-bench.XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            _error = "no temporary directory";
            return;
        }
        _dir = dir;
        const std::string socket = _dir + "/system_bus_socket";
        const std::string address = "unix:path=" + socket;
        std::ofstream(_dir + "/bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>"
            << address
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "</policy></busconfig>\n";
        _daemon =
            spawn({"dbus-daemon", "--config-file=" + _dir + "/bus.conf", "--nofork", "--nopidfile"},
                  -1, -1);
        struct stat st {};
        for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (_daemon < 0 || stat(socket.c_str(), &st) != 0) {
            _error = "dbus-daemon did not start";
            return;
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);

        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            _error = "no pipes";
            return;
        }
        fcntl(in[1], F_SETFD, FD_CLOEXEC);
        fcntl(out[0], F_SETFD, FD_CLOEXEC);
        _peer = spawn({ZO_BLUEZ_FAST_PEER, std::to_string(kLinks)}, in[0], out[1]);
        close(in[0]);
        close(out[1]);
        _toPeer = in[1];
        _fromPeer = out[0];
        fcntl(_fromPeer, F_SETFL, O_NONBLOCK);
        std::string first;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!line(&first) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (_peer < 0 || first != "ready") {
            _error = "the fast peer did not start";
        }
    }

    std::string _error;
    std::string _dir;
    pid_t _daemon = -1;
    pid_t _peer = -1;
    int _toPeer = -1;
    int _fromPeer = -1;
    std::string _pending;
};

// User and system CPU time of a process or thread from its stat file, in nanoseconds; 0 when
// it is gone.
std::int64_t cpuNanos(const std::string &statPath) {
    // A stat file is a single line.
    std::ifstream in(statPath);
    std::string text;
    std::getline(in, text);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size() && fields.size() < 13) {
        const std::size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    return static_cast<std::int64_t>(ticks * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK)));
}

std::int64_t processCpu(pid_t pid) {
    return cpuNanos("/proc/" + std::to_string(pid) + "/stat");
}

// This process's threads but the host's own (which spins flushing deferred calls, as a game's
// main loop would, whatever the path): the backend's bus thread and the central's queue.
std::int64_t workerThreadsCpu() {
    std::int64_t total = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    const std::string self = std::to_string(getpid());
    while (dirent *task = readdir(tasks)) {
        const std::string tid = task->d_name;
        if (tid != "." && tid != ".." && tid != self) {
            total += cpuNanos("/proc/self/task/" + tid + "/stat");
        }
    }
    closedir(tasks);
    return total;
}

struct CpuSample {
    std::int64_t workers = 0;
    std::int64_t process = 0;
    std::int64_t daemon = 0;
    std::int64_t peer = 0;
};

CpuSample sampleCpu(const Bed &bed) {
    return CpuSample{workerThreadsCpu(), processCpu(getpid()), processCpu(bed.daemon()),
                     processCpu(bed.peer())};
}

// One value as the peer built it.
struct Stamp {
    std::uint32_t link = 0;
    std::uint64_t sequence = 0;
    std::int64_t sent = 0;
};

Stamp unpack(const godot::PackedByteArray &bytes) {
    Stamp stamp;
    if (bytes.size() == 20) {
        std::memcpy(&stamp.link, bytes.ptr(), 4);
        std::memcpy(&stamp.sequence, bytes.ptr() + 4, 8);
        std::memcpy(&stamp.sent, bytes.ptr() + 12, 8);
    }
    return stamp;
}

// The arguments: the path (0 StartNotify's signals, 1 AcquireNotify's sockets), and
// notifications per second over all links, paced by the peer for kSeconds: the radio's
// practical ceiling for 20 links (20,000/s), and rates meant to find where each path stops
// keeping up.
void BM_BluezNotifications(benchmark::State &state) {
    Bed &bed = Bed::shared();
    if (!bed.ok()) {
        state.SkipWithError(bed.error().c_str());
        return;
    }
    const bool acquire = state.range(0) == 1;
    const std::int64_t perSecond = state.range(1);
    if (!bed.request(acquire ? "path acquire" : "path signal")) {
        state.SkipWithError("the peer did not take the path");
        return;
    }

    host::Engine engine;
    if (!engine.load(&zo_ble_library_init)) {
        state.SkipWithError("the library did not load");
        return;
    }
    host::Object ble = engine.instantiate("ZoBle");
    std::int64_t adapterState = -1;
    std::vector<std::string> ids;
    std::map<std::string, bool> connected;
    std::int64_t discovered = 0;
    std::int64_t subscribed = 0;
    engine.observe(ble, "adapter_state_changed", [&](const host::Args &args) {
        adapterState = static_cast<std::int64_t>(args[0]);
    });
    engine.observe(ble, "device_found", [&](const host::Args &args) {
        const godot::CharString id = godot::String(args[0]).utf8();
        const std::string text(id.get_data(), static_cast<std::size_t>(id.length()));
        if (std::find(ids.begin(), ids.end(), text) == ids.end()) {
            ids.push_back(text);
        }
    });
    engine.observe(ble, "connection_changed", [&](const host::Args &args) {
        const godot::CharString id = godot::String(args[0]).utf8();
        connected[std::string(id.get_data(), static_cast<std::size_t>(id.length()))] =
            static_cast<bool>(args[1]);
    });
    engine.observe(ble, "services_discovered", [&](const host::Args &) { ++discovered; });
    // The diagnostic of each subscription names its path.
    std::int64_t onPath = 0;
    const std::string path = acquire ? "through AcquireNotify" : "through StartNotify";
    engine.observe(ble, "diagnostic", [&](const host::Args &args) {
        const godot::CharString text = godot::String(args[0]).utf8();
        onPath += std::string(text.get_data()).find(path) != std::string::npos;
    });
    engine.observe(ble, "op_completed",
                   [&](const host::Args &args) { subscribed += static_cast<bool>(args[2]); });

    std::vector<std::uint64_t> next(kLinks, 0);
    std::vector<std::int64_t> latency;
    latency.reserve(static_cast<std::size_t>(static_cast<double>(perSecond) * kSeconds));
    std::int64_t handled = 0;
    std::int64_t outOfOrder = 0;
    std::int64_t firstAt = 0;
    std::int64_t lastAt = 0;
    engine.observe(ble, "value_received", [&](const host::Args &args) {
        const std::int64_t now = monotonicNanos();
        const Stamp stamp = unpack(args[2]);
        if (stamp.link >= kLinks || stamp.sequence != next[stamp.link]) {
            ++outOfOrder;
            if (stamp.link < kLinks) {
                next[stamp.link] = stamp.sequence + 1;
            }
            return;
        }
        ++next[stamp.link];
        latency.push_back(now - stamp.sent);
        firstAt = handled == 0 ? now : firstAt;
        lastAt = now;
        ++handled;
    });

    engine.call(ble, "request_permission");
    if (!flushUntil(
            engine, [&] { return adapterState == 2; }, 10)) {
        state.SkipWithError("the adapter did not become ready");
        return;
    }
    engine.call(ble, "start_scan", {godot::PackedStringArray()});
    if (!flushUntil(
            engine, [&] { return ids.size() >= kLinks; }, 10)) {
        state.SkipWithError("the scan did not find every strap");
        return;
    }
    engine.call(ble, "stop_scan");
    for (const std::string &id : ids) {
        engine.call(ble, "connect_device", {godot::String::utf8(id.c_str())});
    }
    const auto all = [&](auto holds) { return std::all_of(ids.begin(), ids.end(), holds); };
    if (!flushUntil(
            engine, [&] { return all([&](const std::string &id) { return connected[id]; }); },
            20)) {
        state.SkipWithError("not every strap connected");
        return;
    }
    for (const std::string &id : ids) {
        engine.call(ble, "discover", {godot::String::utf8(id.c_str())});
    }
    if (!flushUntil(
            engine, [&] { return discovered == kLinks; }, 20)) {
        state.SkipWithError("not every strap's services were discovered");
        return;
    }
    for (const std::string &id : ids) {
        engine.call(ble, "subscribe",
                    {godot::String::utf8(id.c_str()), godot::String("2A37"), true});
    }
    if (!flushUntil(
            engine, [&] { return subscribed == kLinks && onPath == kLinks; }, 20)) {
        state.SkipWithError("not every subscription succeeded on the path");
        return;
    }

    std::int64_t sent = -1;
    double seconds = 0;
    double drainMs = 0;
    CpuSample before;
    CpuSample after;
    for (auto _ : state) {
        before = sampleCpu(bed);
        const auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point peerDone;
        bed.send("go " + std::to_string(perSecond) + " " + std::to_string(kSeconds));
        std::string line;
        // Until the peer has sent everything and everything sent was handled (or lost).
        flushUntil(
            engine,
            [&] {
                if (sent < 0 && bed.line(&line)) {
                    sent = std::atoll(line.c_str() + 5);
                    peerDone = std::chrono::steady_clock::now();
                }
                return sent >= 0 && handled + outOfOrder >= sent;
            },
            kSeconds + 30);
        const auto end = std::chrono::steady_clock::now();
        after = sampleCpu(bed);
        seconds = std::chrono::duration<double>(end - start).count();
        drainMs = sent >= 0 ? std::chrono::duration<double, std::milli>(end - peerDone).count() : 0;
        state.SetIterationTime(seconds);
    }
    if (sent < 0) {
        state.SkipWithError("the peer did not finish sending");
    } else if (handled != sent) {
        state.SkipWithError("notifications were lost or came out of order");
    }

    std::sort(latency.begin(), latency.end());
    const double span = static_cast<double>(lastAt - firstAt) / 1e9;
    state.counters["links"] = kLinks;
    state.counters["paced_per_second"] = static_cast<double>(perSecond);
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["handled_per_second"] = span > 0 ? static_cast<double>(handled - 1) / span : 0;
    state.counters["lost"] = static_cast<double>(sent - handled - outOfOrder);
    state.counters["out_of_order"] = static_cast<double>(outOfOrder);
    // After the peer's last send, until the last value was handled: a backlog shows here.
    state.counters["drain_ms"] = drainMs;
    latencyCounters(state, latency);
    // CPU per notification, in nanoseconds: this process's worker threads (the bus thread and
    // the central's queue), the whole process (its spinning host thread included), the daemon,
    // the peer, and the system (workers, daemon and peer).
    const double count = handled > 0 ? static_cast<double>(handled) : 1;
    auto per = [&](std::int64_t CpuSample::*field) {
        return static_cast<double>(after.*field - before.*field) / count;
    };
    state.counters["cpu_ns_ours"] = per(&CpuSample::workers);
    state.counters["cpu_ns_process"] = per(&CpuSample::process);
    state.counters["cpu_ns_daemon"] = per(&CpuSample::daemon);
    state.counters["cpu_ns_peer"] = per(&CpuSample::peer);
    state.counters["cpu_ns_system"] =
        per(&CpuSample::workers) + per(&CpuSample::daemon) + per(&CpuSample::peer);

    ble.unref();
    engine.flush();
    engine.unload();
}

}  // namespace
}  // namespace zo::bench

BENCHMARK(zo::bench::BM_BluezNotifications)
    ->Name("bluez_end_to_end/notifications_20_links")
    ->ArgNames({"acquire", "per_second"})
    // Side by side at each rate: StartNotify's signals, then AcquireNotify's sockets.
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Args({0, 50000})
    ->Args({1, 50000})
    ->Args({0, 100000})
    ->Args({1, 100000})
    ->Args({0, 200000})
    ->Args({1, 200000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
