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

#include "ble/adapter_state.hpp"
#include "ble/flat_table.hpp"
#include "ble/text_cache.hpp"
#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/variant.hpp"
#include "zo/bluetooth/central_manager.hpp"
#include "zo/dispatch/queue.hpp"

namespace godot {
class Array;
class String;
}  // namespace godot

namespace zo {

class Emitter;

// The native Bluetooth LE central behind one ZoBle object. All work and every platform
// callback run on the private serial queue `_queue`; only `_cbState` is read elsewhere.
class ZoBleCentral final : public bt::CentralManagerDelegate,
                           public bt::PeripheralDelegate,
                           public std::enable_shared_from_this<ZoBleCentral> {
public:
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
    // The peripheral as a script named it, in either letter case.
    void connect(std::string text);
    void disconnect(std::string text);
    void discover(std::string id);
    void read(std::string id, std::string characteristic, std::int32_t op);
    void write(std::string id, std::string characteristic, bt::Bytes bytes, bool withResponse,
               std::int32_t op);
    void subscribe(std::string id, std::string characteristic, bool enable, std::int32_t op);
    // Waits until everything posted before it, and then the shutdown itself, has run.
    void shutdown();

    // CentralManagerDelegate.
    void centralManagerDidUpdateState(bt::CentralManager &central) override;
    void centralManagerDidReportDiagnostic(bt::CentralManager &central,
                                           const std::string &text) override;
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
    void didReportSubscriptionDiagnostic(const std::shared_ptr<bt::Peripheral> &peripheral,
                                         const std::shared_ptr<bt::Characteristic> &characteristic,
                                         const std::string &text) override;

private:
    // Lets the benchmarks fill and fail the pending-operation table without a radio round trip.
    friend struct PendingOpsAccess;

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
    // What the central keeps for each platform identifier it has met: the peripheral id,
    // made once, since every advertisement and value update needs it; and the report
    // thinning of unfiltered scans. The fields a thinned advertisement reads come first and
    // share one cache line.
    struct alignas(64) PeripheralRecord {
        // The object discovery last stored in `_peripherals` under this id, while
        // `storedGeneration` is the current `_peripheralsGeneration`: storing it again would
        // change nothing. Compared, never used.
        const bt::Peripheral *stored = nullptr;
        std::uint64_t storedGeneration = 0;
        // The `_lastReported` entry: the uptime of the last report, which counts only while
        // `reportedInScan` is the current `_scanNumber` (every startScan empties the map).
        double lastReported = 0;
        std::uint64_t reportedInScan = 0;
        // The `_lastName` entry: the name of the last report; replaced, never removed. Read
        // only after a report in the current scan, which always writes it.
        std::string lastName;
        CachedText id;
    };
    PeripheralRecord &peripheralRecord(const bt::Peripheral &peripheral);
    // The UUID text of an attribute, made once per UUID (central_peripherals.cpp).
    const CachedText &attributeUuidText(const bt::Uuid &uuid);

    // Scanning (central_scan.cpp).
    void applyScan();
    // The keys of the "adv" dictionary, made once rather than for every report.
    struct AdvertisementKeys {
        godot::Variant serviceUuids{godot::String("service_uuids")};
        godot::Variant serviceData{godot::String("service_data")};
        godot::Variant manufacturerData{godot::String("manufacturer_data")};
        godot::Variant connectable{godot::String("connectable")};
    };

    // Connections (central_links.cpp).
    // `text` names the peripheral as the request did; the link it makes is kept under the
    // platform's id.
    void connectNow(const std::string &text);
    void dropLink(const std::string &id, const std::string &reason);
    void reportConnection(const std::string &id, bool connected, const std::string &reason);

    // Characteristic operations (central_ops.cpp).
    static std::string opKey(const std::string &id, char kind, const std::string &uuid);
    void pushOp(std::int32_t op, const std::string &key);
    std::int32_t popOp(const std::string &key);
    void failOps(const std::string &id, const std::string &reason);
    void completeOp(std::int32_t op, const std::string &device, bool ok, const std::string &error);
    void completeOp(std::int32_t op, const godot::String &device, bool ok,
                    const godot::String &error);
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
    std::atomic<std::int32_t> _cbState{kStateNotStarted};
    // Entries are added, replaced only by discovery, and dropped only all at once (which
    // counts in `_peripheralsGeneration`), so a discovery record can tell that an entry still
    // holds what it stored.
    std::unordered_map<std::string, std::shared_ptr<bt::Peripheral>> _peripherals;
    std::uint64_t _peripheralsGeneration = 1;
    FlatTable128<PeripheralRecord> _records;
    TextCache _uuidTexts;
    std::set<std::string> _connecting;
    std::set<std::string> _connected;
    std::set<std::string> _waitingForAdapter;
    std::set<std::string> _localDisconnects;
    std::set<std::string> _cancelledConnects;
    std::map<std::string, std::int32_t> _discovering;
    std::map<std::string, std::vector<std::int32_t>> _ops;
    const AdvertisementKeys _advKeys;
    // Numbers the scan starts; `_lastReported` and `_lastName` live in `_records`.
    std::uint64_t _scanNumber = 1;
    bool _scanWanted = false;
    bool _scanDuplicates = false;
    std::optional<std::vector<bt::Uuid>> _scanServices;
};

template <typename Work>
void ZoBleCentral::post(Work work) {
    _queue->async([self = shared_from_this(), work = std::move(work)]() mutable { work(); });
}

}  // namespace zo
