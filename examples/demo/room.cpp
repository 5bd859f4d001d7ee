#include "room.hpp"

#include <algorithm>
#include <chrono>

namespace zo::demo {
namespace {

// Fine enough for the fastest advertiser (every 50 ms).
constexpr std::chrono::milliseconds kStep{5};

}  // namespace

Room::Room() {
    sensors_.install();
    lan_.install();
    desk_.install();
}

Room::~Room() {
    stop();
}

void Room::start() {
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
}

void Room::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Room::run() {
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (!stopping_) {
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sensors_.tick(now);
        desk_.tick(now);
        // After a stall the room carries on from now rather than catching up in a burst.
        next = std::max(next + kStep, std::chrono::steady_clock::now());
        std::this_thread::sleep_until(next);
    }
}

}  // namespace zo::demo
