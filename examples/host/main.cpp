// The demo host: plays the engine (loads the library through its entry, makes objects by class
// name, calls methods by name, delivers signals once a frame) and a game script, on the
// production thread-backed queues and the default room on the simulated radio, LAN and desktop.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ble_script.hpp"
#include "bonjour_script.hpp"
#include "checklist.hpp"
#include "core/entry.hpp"
#include "options.hpp"
#include "output.hpp"
#include "scene.hpp"
#include "share_script.hpp"
#include "zo/host/engine.hpp"
#include "zo/room/runner.hpp"

namespace zo::demo {
namespace {

constexpr std::chrono::milliseconds kFrame{16};
// Before the end the script lets go of what it set up, so that the endings are seen too. In
// the shortest run this still leaves the IPv6-only lobby, reported after the browser's 1.5 s
// address wait, time to be found before it closes.
constexpr double kWrapUpBefore = 0.3;
// After the set time, how long the last signals may still take.
constexpr double kGrace = 1.5;

int run(const Options &options) {
    Output out(options.quiet, std::cout);
    // The default room: the one a game gets from the room library without a room file of its
    // own. The window is in points, half the engine's pixels (a Retina display).
    room::Runner room(room::defaultRoom(), kWindowWidth / 2.0, kWindowHeight / 2.0, "");
    host::Engine engine;
    engine.set_window_size(kWindowWidth, kWindowHeight);
    if (!engine.load(&zo_ble_library_init)) {
        out.summary("zo_demo: the library refused to load");
        return 1;
    }

    Checklist checks;
    BleScript ble(engine, out, checks);
    BonjourScript bonjour(engine, out, checks);
    ShareScript share(engine, out, checks, ZO_DEMO_IMAGE, [&room] { return room.clipboard(); });
    const Checklist::Item clean = checks.expect("no engine errors", 0);
    ScriptPart *const parts[] = {&ble, &bonjour, &share};

    room.start();
    for (ScriptPart *part : parts) {
        part->start(out.elapsed());
    }
    bool wrappedUp = false;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        const double now = out.elapsed();
        engine.flush();
        for (const std::string &error : engine.take_errors()) {
            out.signal("engine", "error", error);
            checks.fail(clean, error);
        }
        for (ScriptPart *part : parts) {
            part->frame(now);
        }
        if (!wrappedUp && now >= options.seconds - kWrapUpBefore) {
            wrappedUp = true;
            for (ScriptPart *part : parts) {
                part->wrapUp(now);
            }
            room.closeServices();
        }
        if (now >= options.seconds && (checks.complete() || now >= options.seconds + kGrace)) {
            break;
        }
        next += kFrame;
        std::this_thread::sleep_until(next);
    }
    const double length = out.elapsed();

    for (ScriptPart *part : parts) {
        part->finish();
    }
    engine.flush();
    room.stop();
    for (const std::string &error : engine.take_errors()) {
        checks.fail(clean, error);
    }
    engine.unload();

    char heading[64];
    std::snprintf(heading, sizeof heading, "Summary after %.2f s:", length);
    out.summary(heading);
    for (const std::string &line : checks.lines()) {
        out.summary(line);
    }
    out.summary("  (the room's " + std::to_string(room.unnamedDevices()) +
                " unnamed devices advertised " + std::to_string(room.unnamedAdvertisementsHeard()) +
                " times to the unfiltered scan)");
    const bool passed = checks.complete();
    out.summary(passed ? "Every expected signal arrived."
                       : "Some expected signals did not arrive.");
    return passed ? 0 : 1;
}

}  // namespace
}  // namespace zo::demo

int main(int argc, char **argv) {
    using namespace zo::demo;
    const std::string program = argc > 0 ? argv[0] : "zo_demo";
    const ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "zo_demo: " << parsed.error << "\n" << usage(program);
        return 2;
    }
    if (parsed.options.help) {
        std::cout << usage(program);
        return 0;
    }
    return run(parsed.options);
}
