#pragma once

#include <atomic>
#include <vector>

#include "zo/bluetooth/sim/radio.hpp"

// The Bluetooth side of the room: a heart-rate strap, a smart trainer, a power meter and a few
// unnamed devices (phones, earbuds) on the simulated radio, driven in real time by `tick`.
namespace zo::demo {

class Sensors {
public:
    // Puts the peripherals on the radio (which is reset first).
    void install();
    // Advertises what is due, notifies subscribed centrals of fresh measurements and answers
    // the trainer's control point. `now` is seconds since the room started.
    void tick(double now);

    int unnamedDevices() const;
    // Advertisements of unnamed devices that reached a scanning central.
    int unnamedAdvertisementsHeard() const { return unnamedHeard_.load(); }

private:
    struct Broadcaster {
        bt::Identifier identifier;
        double interval = 0.1;  // seconds between advertisements
        double next = 0;
        bool named = true;
    };
    struct Measurement {
        bt::Identifier identifier;
        bt::Uuid characteristic;
        double interval = 1;  // seconds between notifications
        double next = 0;
        bool subscribed = false;
        bt::Bytes (*value)(double now) = nullptr;
    };

    void answerControlPoint();

    std::vector<Broadcaster> broadcasters_;
    std::vector<Measurement> measurements_;
    std::atomic<int> unnamedHeard_{0};
};

}  // namespace zo::demo
