#pragma once

// What the benchmarks feed the central: a crowd of simulated peripherals with realistic
// advertisements, and the signal payloads built by hand as engine values for the baselines.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "godot_cpp/variant/dictionary.hpp"
#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/string.hpp"
#include "zo/bluetooth/central_manager.hpp"
#include "zo/bluetooth/gatt.hpp"
#include "zo/bluetooth/sim/radio.hpp"

namespace zo::bench {

inline constexpr int kCrowd = 1000;

bt::Identifier crowdIdentifier(int index);
// A smart trainer's advertisement: local name, Fitness Machine and Cycling Power service
// UUIDs, Fitness Machine service data, 20 bytes of manufacturer data, connectable.
bt::AdvertisementData trainerAdvertisement(int index);
std::int32_t crowdRssi(int index);
bt::sim::PeripheralSpec crowdPeripheral(int index);

// A notification of a cycling power measurement: 20 bytes, a full default-MTU payload.
bt::Bytes powerMeasurement(std::uint8_t seed);

struct DeviceFoundArgs {
    godot::String id;
    godot::String name;
    std::int32_t rssi = 0;
    godot::Dictionary adv;
};
// The same payload in native values, every text already in its final form.
struct NativeDeviceFound {
    std::string id;
    std::string name;
    std::int32_t rssi = 0;
    std::vector<std::string> serviceUuids;
    std::vector<std::pair<std::string, bt::Bytes>> serviceData;
    bt::Bytes manufacturerData;
    bool connectable = false;
};
NativeDeviceFound nativeDeviceFound(const std::string &id, const bt::AdvertisementData &data,
                                    std::int32_t rssi);
// Engine values from native ones, in the documented key order, with the engine's API only.
DeviceFoundArgs buildDeviceFound(const NativeDeviceFound &native);
// "device_found" for an advertisement, built by hand.
DeviceFoundArgs deviceFoundArgs(const std::string &id, const bt::AdvertisementData &data,
                                std::int32_t rssi);

struct ValueArgs {
    godot::String id;
    godot::String charUuid;
    godot::PackedByteArray bytes;
};
// Built from native values with the engine's API only.
ValueArgs valueArgs(const std::string &id, const std::string &charUuid, const bt::Bytes &bytes);

struct OpArgs {
    godot::String id;
    std::int32_t op = 0;
    bool ok = true;
    godot::String error;
};

// A platform client of its own: keeps the objects and data the simulated radio hands over, so
// that a benchmark can pass them to the central's callbacks directly.
class Recorder final : public bt::CentralManagerDelegate, public bt::PeripheralDelegate {
public:
    struct Discovery {
        std::shared_ptr<bt::Peripheral> peripheral;
        bt::AdvertisementData data;
        std::int32_t rssi = 0;
    };

    std::vector<Discovery> discoveries;
    int connected = 0;
    int servicesFound = 0;
    int characteristicsFound = 0;
    int values = 0;

    void centralManagerDidUpdateState(bt::CentralManager &) override {}
    void didDiscoverPeripheral(bt::CentralManager &,
                               const std::shared_ptr<bt::Peripheral> &peripheral,
                               const bt::AdvertisementData &data, std::int32_t rssi) override {
        discoveries.push_back({peripheral, data, rssi});
    }
    void didConnectPeripheral(bt::CentralManager &,
                              const std::shared_ptr<bt::Peripheral> &) override {
        ++connected;
    }
    void didFailToConnectPeripheral(bt::CentralManager &, const std::shared_ptr<bt::Peripheral> &,
                                    const bt::Error *) override {}
    void didDisconnectPeripheral(bt::CentralManager &, const std::shared_ptr<bt::Peripheral> &,
                                 const bt::Error *) override {}
    void didDiscoverServices(const std::shared_ptr<bt::Peripheral> &, const bt::Error *) override {
        ++servicesFound;
    }
    void didDiscoverCharacteristicsForService(const std::shared_ptr<bt::Peripheral> &,
                                              const std::shared_ptr<bt::Service> &,
                                              const bt::Error *) override {
        ++characteristicsFound;
    }
    void didModifyServices(const std::shared_ptr<bt::Peripheral> &,
                           const std::vector<std::shared_ptr<bt::Service>> &) override {}
    void didUpdateValueForCharacteristic(const std::shared_ptr<bt::Peripheral> &,
                                         const std::shared_ptr<bt::Characteristic> &,
                                         const bt::Error *) override {
        ++values;
    }
    void didWriteValueForCharacteristic(const std::shared_ptr<bt::Peripheral> &,
                                        const std::shared_ptr<bt::Characteristic> &,
                                        const bt::Error *) override {}
    void didUpdateNotificationStateForCharacteristic(const std::shared_ptr<bt::Peripheral> &,
                                                     const std::shared_ptr<bt::Characteristic> &,
                                                     const bt::Error *) override {}
};

}  // namespace zo::bench
