// The central manager of a platform without a Bluetooth stack: it reports, once and for good,
// that Bluetooth LE is unsupported, the way CoreBluetooth does on a Mac without the hardware.
// What that means for scans, connections and operations is decided by the central, not here.
#include <atomic>
#include <memory>
#include <utility>

#include "zo/bluetooth/central_manager.hpp"
#include "zo/bluetooth/required_queue.hpp"

namespace zo::bt {
namespace {

class NoAdapterCentralManager final : public CentralManager {
public:
    explicit NoAdapterCentralManager(std::weak_ptr<CentralManagerDelegate> delegate)
        : delegate_(std::move(delegate)) {}

    // Runs on the manager's queue, like every later call of the delegate. Until then the state
    // is unknown, as a new CBCentralManager's is.
    void reportState() {
        reported_.store(true);
        if (auto delegate = delegate_.lock()) {
            delegate->centralManagerDidUpdateState(*this);
        }
    }

    ManagerState state() const override {
        return reported_.load() ? kStateUnsupported : kStateUnknown;
    }
    void scanForPeripherals(const std::optional<std::vector<Uuid>> & /*services*/,
                            const ScanOptions & /*options*/) override {}
    bool isScanning() const override { return false; }
    void stopScan() override {}
    void connectPeripheral(const std::shared_ptr<Peripheral> & /*peripheral*/) override {}
    void cancelPeripheralConnection(const std::shared_ptr<Peripheral> & /*peripheral*/) override {}
    std::vector<std::shared_ptr<Peripheral>> retrievePeripheralsWithIdentifiers(
        const std::vector<Identifier> & /*identifiers*/) override {
        return {};
    }
    std::vector<std::shared_ptr<Peripheral>> retrieveConnectedPeripheralsWithServices(
        const std::vector<Uuid> & /*services*/) override {
        return {};
    }
    void setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) override {
        delegate_ = std::move(delegate);
    }

private:
    std::weak_ptr<CentralManagerDelegate> delegate_;
    std::atomic<bool> reported_{false};
};

}  // namespace

std::shared_ptr<CentralManager> CentralManager::create(
    std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<dispatch::Queue> queue,
    const CentralManagerOptions & /*options*/) {
    requireQueue(queue.get());
    auto manager = std::make_shared<NoAdapterCentralManager>(std::move(delegate));
    // The first report follows creation on the manager's queue, never from inside this call.
    queue->async([weak = std::weak_ptr<NoAdapterCentralManager>(manager)] {
        if (auto self = weak.lock()) {
            self->reportState();
        }
    });
    return manager;
}

// Nothing on such a platform stands between an application and Bluetooth but the missing stack.
Authorization CentralManager::authorization() {
    return 3;  // allowed always
}

}  // namespace zo::bt
