#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus_loop.hpp"
#include "zo/bluetooth/bluez/properties.hpp"
#include "zo/bluetooth/central_manager.hpp"

namespace zo::bt::bluez {

class BluezCentralManager;
class BluezPeripheral;

class BluezCharacteristic final : public Characteristic {
public:
    explicit BluezCharacteristic(std::string objectPath) : path(std::move(objectPath)) {}
    Uuid uuid() const override { return info.uuid.value_or(Uuid{}); }
    std::uint32_t properties() const override { return info.properties; }
    const Bytes *value() const override { return info.value ? &*info.value : nullptr; }

    const std::string path;
    CharacteristicInfo info;
    bool notifyWanted = false;  // StartNotify asked and not stopped
    // The notification socket (AcquireNotify) while asked for or held, 0 otherwise; the
    // stream's posts carry the generation they were asked with, so a newer one voids them.
    BusPort::StreamId stream = 0;
    std::uint64_t streamGeneration = 0;
    bool acquiring = false;     // AcquireNotify not yet answered
    bool streamClosed = false;  // BlueZ closed the socket: unsubscribing has nothing to stop
    // BlueZ stores what a read fetched and announces it as a Value change before the read's
    // reply; while reads are out, changes wait here so that the echo can be told apart.
    int readsInFlight = 0;
    std::vector<Bytes> held;
    // Writes with response in the order asked: false for one sent to BlueZ, true for one
    // refused here, whose refusal waits for the answers before it.
    std::deque<bool> writesInTurn;
    // The peripheral of its service, found once (objects keep their parents).
    std::weak_ptr<BluezPeripheral> owner;
};

class BluezService final : public Service {
public:
    explicit BluezService(std::string objectPath) : path(std::move(objectPath)) {}
    Uuid uuid() const override { return info.uuid.value_or(Uuid{}); }
    const std::vector<std::shared_ptr<Characteristic>> &characteristics() const override {
        return published;
    }

    const std::string path;
    ServiceInfo info;
    // What the last characteristics discovery found.
    std::vector<std::shared_ptr<Characteristic>> published;
};

// One Device1 object. Its state follows the requests of its central and BlueZ's Connected.
class BluezPeripheral final : public Peripheral,
                              public std::enable_shared_from_this<BluezPeripheral> {
public:
    BluezPeripheral(std::weak_ptr<BluezCentralManager> manager, Identifier identifier)
        : manager_(std::move(manager)), identifier_(identifier) {}

    const Identifier &identifier() const override { return identifier_; }
    std::optional<std::string> name() const override { return peripheralName(info); }
    PeripheralState state() const override { return state_; }
    void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }
    const std::vector<std::shared_ptr<Service>> &services() const override { return published_; }
    void discoverServices() override;
    void discoverCharacteristics(const std::shared_ptr<Service> &service) override;
    void readValue(const std::shared_ptr<Characteristic> &characteristic) override;
    void writeValue(const Bytes &data, const std::shared_ptr<Characteristic> &characteristic,
                    WriteType type) override;
    bool canSendWriteWithoutResponse() const override;
    void setNotifyValue(bool enabled,
                        const std::shared_ptr<Characteristic> &characteristic) override;

    // Kept by the central, on its queue.
    std::string path;
    DeviceInfo info;

private:
    friend class BluezCentralManager;

    std::shared_ptr<PeripheralDelegate> delegate() const { return delegate_.lock(); }
    std::shared_ptr<BluezCharacteristic> own(const std::shared_ptr<Characteristic> &c) const;
    void publishServices();
    void readAnswered(const std::shared_ptr<BluezCharacteristic> &c, const Reply &reply);
    void refuseOversizedWrite(const std::shared_ptr<BluezCharacteristic> &c);
    void startNotify(const std::shared_ptr<BluezCharacteristic> &c, bool enabled, std::string why);
    void acquireNotify(const std::shared_ptr<BluezCharacteristic> &c);
    void notifyAcquired(const std::shared_ptr<BluezCharacteristic> &c, const Reply &reply);
    void streamEnded(const std::shared_ptr<BluezCharacteristic> &c);
    // Closes the characteristic's notification socket; its posts still queued count no more.
    void dropStream(const std::shared_ptr<BluezCharacteristic> &c);
    // Closes every notification socket of the link; the link's end says the rest.
    void releaseStreams();
    void diagnose(const std::shared_ptr<BluezCharacteristic> &c, const std::string &text);

    std::weak_ptr<BluezCentralManager> manager_;
    Identifier identifier_;
    std::weak_ptr<PeripheralDelegate> delegate_;
    PeripheralState state_ = kPeripheralDisconnected;
    std::vector<std::shared_ptr<Service>> published_;
    bool servicesWanted_ = false;  // discoverServices waits for ServicesResolved
    // Which service table this link handed out (0: none yet), by a count of tables.
    std::uint64_t shownTable_ = 0;
    std::uint64_t tables_ = 0;
    bool disconnectAsked_ = false;  // the central cancelled this link
    // Reason and message of BlueZ's Disconnected signal for the link that is ending.
    std::optional<std::pair<std::string, std::string>> dropSignal_;
    int commandWrites_ = 0;            // writes without response BlueZ has not yet taken
    std::uint64_t attempts_ = 0;       // connection requests so far
    int connectsInFlight_ = 0;         // Connect calls BlueZ has not answered
    AdvertisementData advertisement_;  // the last one reported
    // Characteristics whose notifications come through a socket.
    std::vector<std::shared_ptr<BluezCharacteristic>> streams_;
};

// CBCentralManager over BlueZ: a mirror of BlueZ's objects for one adapter, kept on the
// central's queue from the bus loop's events, and requests sent through the loop.
class BluezCentralManager final : public CentralManager,
                                  public BusClient,
                                  public std::enable_shared_from_this<BluezCentralManager> {
public:
    BluezCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                        std::shared_ptr<dispatch::Queue> queue, BusPort *loop);
    ~BluezCentralManager() override;
    BluezCentralManager(const BluezCentralManager &) = delete;
    BluezCentralManager &operator=(const BluezCentralManager &) = delete;

    void start();

    ManagerState state() const override { return state_.load(); }
    void scanForPeripherals(const std::optional<std::vector<Uuid>> &services,
                            const ScanOptions &options) override;
    bool isScanning() const override { return scanning_; }
    void stopScan() override;
    void connectPeripheral(const std::shared_ptr<Peripheral> &peripheral) override;
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral> &peripheral) override;
    std::vector<std::shared_ptr<Peripheral>> retrievePeripheralsWithIdentifiers(
        const std::vector<Identifier> &identifiers) override;
    std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripheralsWithServices(
        const std::vector<Uuid> &services) override;
    void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

    // BusClient, on the queue.
    void busEvent(const BusEvent &event) override;

    // For the peripherals, on the queue.
    void call(MethodCall call, std::function<void(const Reply &)> done);
    BusPort::StreamId acquireNotify(std::string path, NotifyStream stream);
    void releaseNotify(BusPort::StreamId stream);
    void later(std::function<void()> task);
    std::vector<std::shared_ptr<BluezService>> servicesOf(const std::string &device) const;
    std::vector<std::shared_ptr<Characteristic>> characteristicsOf(
        const std::string &service) const;

private:
    std::shared_ptr<CentralManagerDelegate> delegate() const { return delegate_.lock(); }
    std::shared_ptr<BluezPeripheral> own(const std::shared_ptr<Peripheral> &peripheral) const;
    std::shared_ptr<BluezPeripheral> peripheralAt(const std::string &path) const;

    void load(const std::vector<ObjectProperties> &objects);
    void added(const ObjectProperties &object, bool report);
    void removed(const std::string &path, const std::vector<std::string> &interfaces);
    void changed(const BusEvent &event);
    void deviceChanged(BluezPeripheral &peripheral, bool advertised, bool linkTold,
                       bool wasResolved);
    void linkGone(BluezPeripheral &peripheral);
    void report(BluezPeripheral &peripheral);
    void reportCached();
    std::shared_ptr<BluezPeripheral> deviceFor(const std::string &path, const DeviceInfo &info);
    void chooseAdapter();
    void updateState();
    void setState(ManagerState state);
    void servicesChanged(const std::string &device,
                         const std::vector<std::shared_ptr<Service>> &invalidated);

    std::weak_ptr<CentralManagerDelegate> delegate_;
    std::shared_ptr<dispatch::Queue> queue_;
    BusPort *loop_;
    BusPort::ClientId client_ = 0;
    std::atomic<ManagerState> state_{kStateUnknown};
    BusStatus status_ = BusStatus::Connecting;
    bool adviceGiven_ = false;  // what to do about a denied access, said once

    std::map<std::string, AdapterInfo> adapters_;
    std::string adapter_;  // the adapter in use: the first by path
    std::map<std::string, std::shared_ptr<BluezPeripheral>> devices_;
    // Peripherals outlive their objects while the central holds them; a device that comes
    // back gets its old peripheral.
    std::map<std::array<std::uint8_t, 16>, std::weak_ptr<BluezPeripheral>> byIdentifier_;
    std::map<std::string, std::shared_ptr<BluezService>> services_;
    std::map<std::string, std::shared_ptr<BluezCharacteristic>> characteristics_;

    bool scanning_ = false;
    std::optional<std::vector<Uuid>> scanServices_;
    bool scanDuplicates_ = false;
};

}  // namespace zo::bt::bluez
