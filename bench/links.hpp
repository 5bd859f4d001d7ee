#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ble/zo_ble_central.hpp"
#include "payloads.hpp"
#include "probe.hpp"
#include "zo/bluetooth/central_manager.hpp"
#include "zo/bluetooth/gatt.hpp"

namespace zo {

// The pending-operation table of a central, reached directly (declared a friend of the
// central). Only for the benchmarks, which run on the thread that plays the central's queue.
struct PendingOpsAccess {
    static std::string opKey(const std::string &id, char kind, const std::string &uuid) {
        return ZoBleCentral::opKey(id, kind, uuid);
    }
    static void pushOp(ZoBleCentral &central, std::int32_t op, const std::string &key) {
        central.pushOp(op, key);
    }
    static void failOps(ZoBleCentral &central, const std::string &id, const std::string &reason) {
        central.failOps(id, reason);
    }
    static std::size_t pendingKeys(const ZoBleCentral &central) { return central._ops.size(); }
};

namespace bench {

inline const char *const kPowerMeasurementText = "00002a63-0000-1000-8000-00805f9b34fb";
inline const char *const kControlPointText = "00002a66-0000-1000-8000-00805f9b34fb";

// A power meter on the simulated radio, connected through the recorder's own manager with its
// services and characteristics discovered and its measurement read once, so that its
// measurement characteristic holds a 20-byte value. The central gets the platform objects
// straight into its callbacks; it needs no link of its own to take a value update.
struct PowerMeterLink {
    PowerMeterLink();
    ~PowerMeterLink();
    PowerMeterLink(const PowerMeterLink &) = delete;
    PowerMeterLink &operator=(const PowerMeterLink &) = delete;

    void valueUpdate() {
        central->didUpdateValueForCharacteristic(peripheral, measurement, nullptr);
    }

    Stage stage;
    std::shared_ptr<ZoBleCentral> central;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<bt::CentralManager> manager;
    std::shared_ptr<bt::Peripheral> peripheral;
    std::shared_ptr<bt::Characteristic> measurement;
    std::string id;
};

}  // namespace bench
}  // namespace zo
