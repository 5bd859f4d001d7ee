#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zo/bluetooth/central_manager.hpp"
#include "zo/dispatch/queue.hpp"

namespace godot {
class Array;
}

namespace zo {

class Emitter;

// The native Bluetooth LE central behind one ZoBle object. All work and every platform
// callback run on the private serial queue `_queue`; only `_cbState` is read elsewhere.
class ZoBleCentral final : public bt::CentralManagerDelegate,
                           public bt::PeripheralDelegate,
                           public std::enable_shared_from_this<ZoBleCentral> {
public:
    // Adapter states of the central's own, beside the platform's 0 to 5.
    static constexpr std::int32_t kNotStarted = -1;
    static constexpr std::int32_t kMissingUsageDescription = 100;

    static std::shared_ptr<ZoBleCentral> initWithEmitter(std::shared_ptr<Emitter> emitter);

    ZoBleCentral(const ZoBleCentral &) = delete;
    ZoBleCentral &operator=(const ZoBleCentral &) = delete;
    ~ZoBleCentral() override;

    // Any thread.
    std::int32_t cbState() const { return _cbState.load(); }

    // Called from the engine's thread; each posts its work to `_queue` and returns at once.
    void requestPermission();
    void startScan(std::vector<std::string> services);
    void stopScan();
    void connect(std::string id);
    void disconnect(std::string id);
    void discover(std::string id);
    void read(std::string id, std::string characteristic, std::int32_t op);
    void write(std::string id, std::string characteristic, bt::Bytes bytes, bool withResponse,
               std::int32_t op);
    void subscribe(std::string id, std::string characteristic, bool enable, std::int32_t op);
    // Waits until everything posted before it, and then the shutdown itself, has run.
    void shutdown();

    // CentralManagerDelegate.
    void centralManagerDidUpdateState(bt::CentralManager &central) override;
    void didDiscoverPeripheral(bt::CentralManager &central,
                               const std::shared_ptr<bt::Peripheral> &peripheral,
                               const bt::AdvertisementData &advertisementData,
                               std::int32_t rssi) override;
    void didConnectPeripheral(bt::CentralManager &central,
                              const std::shared_ptr<bt::Peripheral> &peripheral) override;
    void didFailToConnectPeripheral(bt::CentralManager &central,
                                    const std::shared_ptr<bt::Peripheral> &peripheral,
                                    const bt::Error *error) override;
    void didDisconnectPeripheral(bt::CentralManager &central,
                                 const std::shared_ptr<bt::Peripheral> &peripheral,
                                 const bt::Error *error) override;

    // PeripheralDelegate.
    void didDiscoverServices(const std::shared_ptr<bt::Peripheral> &peripheral,
                             const bt::Error *error) override;
    void didDiscoverCharacteristicsForService(const std::shared_ptr<bt::Peripheral> &peripheral,
                                              const std::shared_ptr<bt::Service> &service,
                                              const bt::Error *error) override;
    void didModifyServices(const std::shared_ptr<bt::Peripheral> &peripheral,
                           const std::vector<std::shared_ptr<bt::Service>> &invalidated) override;
    void didUpdateValueForCharacteristic(const std::shared_ptr<bt::Peripheral> &peripheral,
                                         const std::shared_ptr<bt::Characteristic> &characteristic,
                                         const bt::Error *error) override;
    void didWriteValueForCharacteristic(const std::shared_ptr<bt::Peripheral> &peripheral,
                                        const std::shared_ptr<bt::Characteristic> &characteristic,
                                        const bt::Error *error) override;
    void didUpdateNotificationStateForCharacteristic(
        const std::shared_ptr<bt::Peripheral> &peripheral,
        const std::shared_ptr<bt::Characteristic> &characteristic, const bt::Error *error) override;

private:
    explicit ZoBleCentral(std::shared_ptr<Emitter> emitter);

    // Runs `work` on `_queue`, keeping this object alive until it has run.
    template <typename Work>
    void post(Work work);

    // Adapter state and the manager (zo_ble_central.cpp).
    bt::ManagerState state() const;
    void ensureCentral();
    void emitState();
    void diag(const std::string &text);

    // Peripheral lookup (central_peripherals.cpp).
    std::shared_ptr<bt::Peripheral> peripheralFor(const std::string &id);

    // Scanning (central_scan.cpp).
    void applyScan();

    // Connections (central_links.cpp).
    void connectNow(const std::string &id);
    void dropLink(const std::string &id, const std::string &reason);
    void reportConnection(const std::string &id, bool connected, const std::string &reason);

    // Characteristic operations (central_ops.cpp).
    static std::string opKey(const std::string &id, char kind, const std::string &uuid);
    void pushOp(std::int32_t op, const std::string &key);
    std::int32_t popOp(const std::string &key);
    void failOps(const std::string &id, const std::string &reason);
    void completeOp(std::int32_t op, const std::string &device, bool ok, const std::string &error);
    // An error text, or none with the peripheral and characteristic filled in.
    std::optional<std::string> resolve(const std::string &id, const std::string &uuid,
                                       std::shared_ptr<bt::Peripheral> &peripheral,
                                       std::shared_ptr<bt::Characteristic> &characteristic);
    static std::shared_ptr<bt::Characteristic> characteristic(
        const std::string &uuid, const std::shared_ptr<bt::Peripheral> &peripheral);

    // Service discovery (central_discovery.cpp).
    static godot::Array serviceTable(const std::shared_ptr<bt::Peripheral> &peripheral);
    void finishDiscovery(const std::string &id, const std::shared_ptr<bt::Peripheral> &peripheral);

    std::shared_ptr<Emitter> _emitter;
    std::shared_ptr<dispatch::Queue> _queue;
    std::shared_ptr<bt::CentralManager> _central;
    std::atomic<std::int32_t> _cbState{kNotStarted};
    std::unordered_map<std::string, std::shared_ptr<bt::Peripheral>> _peripherals;
    std::set<std::string> _connecting;
    std::set<std::string> _connected;
    std::set<std::string> _waitingForAdapter;
    std::set<std::string> _localDisconnects;
    std::set<std::string> _cancelledConnects;
    std::map<std::string, std::int32_t> _discovering;
    std::map<std::string, std::vector<std::int32_t>> _ops;
    std::unordered_map<std::string, double> _lastReported;
    std::unordered_map<std::string, std::string> _lastName;
    bool _scanWanted = false;
    bool _scanDuplicates = false;
    std::optional<std::vector<bt::Uuid>> _scanServices;
};

template <typename Work>
void ZoBleCentral::post(Work work) {
    _queue->async([self = shared_from_this(), work = std::move(work)]() mutable { work(); });
}

}  // namespace zo
