#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "desk.hpp"
#include "lan.hpp"
#include "sensors.hpp"

// The simulated world around the game: sensors on the radio, lobbies on the LAN and the game's
// window on the desktop. A thread of its own drives it in real time, as the world outside a
// game runs by itself.
namespace zo::demo {

class Room {
public:
    // Resets the simulations and sets the scene; nothing moves until `start`.
    Room();
    ~Room();
    Room(const Room &) = delete;
    Room &operator=(const Room &) = delete;

    void start();
    // The lobbies close. Callable from any thread.
    void closeLobbies() { lan_.closeLobbies(); }
    void stop();

    int unnamedDevices() const { return sensors_.unnamedDevices(); }
    int unnamedAdvertisementsHeard() const { return sensors_.unnamedAdvertisementsHeard(); }
    std::optional<std::string> clipboard() const { return desk_.clipboard(); }

private:
    void run();

    Sensors sensors_;
    Lan lan_;
    Desk desk_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace zo::demo
