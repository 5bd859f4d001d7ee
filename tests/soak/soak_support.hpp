#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/variant.hpp"
#include "seeded_random.hpp"

// Settings and helpers shared by the soaks. ZO_SOAK_STEPS is the number of steps across all
// seeds, ZO_SOAK_SEEDS a comma-separated list of seeds; both have small defaults so that the
// ordinary test run stays quick, and CI raises them for the ThreadSanitizer run.
namespace zo::soak {

inline std::uint64_t totalSteps(std::uint64_t fallback) {
    const char *text = std::getenv("ZO_SOAK_STEPS");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

inline std::vector<std::uint64_t> seeds(std::vector<std::uint64_t> fallback) {
    const char *text = std::getenv("ZO_SOAK_SEEDS");
    if (text == nullptr || *text == '\0') {
        return fallback;
    }
    std::vector<std::uint64_t> out;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        if (!item.empty()) {
            out.push_back(std::strtoull(item.c_str(), nullptr, 10));
        }
    }
    return out.empty() ? fallback : out;
}

using Random = testing::SeededRandom;

inline std::string text(const godot::Variant &value) {
    return godot::String(value).utf8().get_data();
}

// A wait for something other threads bring about, bounded so that a lost result fails the
// test instead of hanging it. `poll` runs between looks (the engine's flush, typically).
template <typename Done, typename Poll>
bool waitFor(Done done, Poll poll,
             std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        poll();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace zo::soak
