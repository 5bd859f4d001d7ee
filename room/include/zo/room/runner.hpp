#pragma once

#include <atomic>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zo/room/description.hpp"

// A room brought to life on the simulated radio, LAN and desktop: it advertises, notifies,
// answers control points, follows its schedule and plays the user at the share sheet. `tick`
// moves it to a time; `start` runs it on a thread of its own in real time, as the world
// outside a game runs by itself.
namespace zo::room {

class Runner {
public:
    // Resets the simulations and sets the scene, with the game's window of this size in points
    // as the key window; nothing moves until `tick` or `start`. The notice goes to the first
    // central that appears, as its first diagnostic.
    Runner(Description room, double windowWidth, double windowHeight, std::string notice);
    ~Runner();
    Runner(const Runner &) = delete;
    Runner &operator=(const Runner &) = delete;

    void tick(double now);
    void start();
    void stop();

    // Every service on the LAN leaves now. Callable from any thread.
    void closeServices();

    int unnamedDevices() const;
    // Advertisements of unnamed devices that reached a scanning central.
    int unnamedAdvertisementsHeard() const { return unnamedHeard_.load(); }
    // The text on the general pasteboard, none when it holds no text.
    std::optional<std::string> clipboard() const;

private:
    struct Clock {
        double next = 0;
        bool armed = false;  // subscribed, for a measurement
    };

    // The instances of one LAN service entry: those still to come and those on the LAN.
    struct Appearances {
        std::size_t next = 0;
        std::deque<std::size_t> present;  // in the order they appeared
    };

    void advertise(double now);
    void notify(double now);
    void answerControlPoints();
    void followSchedule(double now);
    void playUser(double now);
    void run();

    Description room_;
    std::string notice_;
    bool noticed_ = false;
    double last_ = -1;                           // the time of the previous tick
    std::vector<Clock> advertising_;             // one per peripheral
    std::vector<std::vector<Clock>> measuring_;  // per peripheral, per notifying characteristic
    std::vector<Appearances> lan_;               // per LAN service entry
    std::atomic<bool> closeServices_{false};
    std::optional<double> sheetSeen_;
    std::atomic<int> unnamedHeard_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace zo::room
