#pragma once

#include <memory>

#include "ble/zo_ble_central.hpp"
#include "payloads.hpp"
#include "probe.hpp"
#include "zo/bluetooth/central_manager.hpp"

namespace zo::bench {

// A central scanning without a filter (thinning on) among kCrowd simulated trainers, on
// virtual time. The recorder's own platform manager scans too, so that a benchmark holds the
// platform objects and advertisement data the radio delivers and can call the central's
// discovery callback with them directly. Each peripheral has been reported once.
struct Crowd {
    Crowd();
    ~Crowd();
    Crowd(const Crowd &) = delete;
    Crowd &operator=(const Crowd &) = delete;

    void discover(std::int64_t i) {
        const Recorder::Discovery &d = recorder->discoveries[static_cast<std::size_t>(i % kCrowd)];
        central->didDiscoverPeripheral(*manager, d.peripheral, d.data, d.rssi);
    }

    Stage stage;
    std::shared_ptr<ZoBleCentral> central;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<bt::CentralManager> manager;
};

}  // namespace zo::bench
