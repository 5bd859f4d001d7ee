// The thinned discovery path must not allocate beyond what the platform hands over. Its own
// executable, since it replaces the global allocation functions to count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ble/zo_ble_central.hpp"
#include "core/emitter.hpp"
#include "zo/bluetooth/sim/radio.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/system/fake.hpp"

namespace {
std::atomic<long> allocations{0};
}

void *operator new(std::size_t size) {
    ++allocations;
    if (void *p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

namespace zo {
namespace {

// A peripheral that costs nothing to ask, so that only the central's own work is counted.
class StillPeripheral final : public bt::Peripheral {
public:
    explicit StillPeripheral(bt::Identifier id) : id_(id) {}
    const bt::Identifier &identifier() const override { return id_; }
    std::optional<std::string> name() const override { return std::nullopt; }
    bt::PeripheralState state() const override { return bt::kPeripheralDisconnected; }
    void setDelegate(std::weak_ptr<bt::PeripheralDelegate>) override {}
    const std::vector<std::shared_ptr<bt::Service>> &services() const override { return services_; }
    void discoverServices() override {}
    void discoverCharacteristics(const std::shared_ptr<bt::Service> &) override {}
    void readValue(const std::shared_ptr<bt::Characteristic> &) override {}
    void writeValue(const bt::Bytes &, const std::shared_ptr<bt::Characteristic> &,
                    bt::WriteType) override {}
    bool canSendWriteWithoutResponse() const override { return false; }
    void setNotifyValue(bool, const std::shared_ptr<bt::Characteristic> &) override {}

private:
    bt::Identifier id_;
    std::vector<std::shared_ptr<bt::Service>> services_;
};

// Any manager serves as the callback's sender; the central does not look at it.
class SilentManager final : public bt::CentralManager {
public:
    bt::ManagerState state() const override { return bt::kStatePoweredOn; }
    void scanForPeripherals(const std::optional<std::vector<bt::Uuid>> &,
                            const bt::ScanOptions &) override {}
    bool isScanning() const override { return true; }
    void stopScan() override {}
    void connectPeripheral(const std::shared_ptr<bt::Peripheral> &) override {}
    void cancelPeripheralConnection(const std::shared_ptr<bt::Peripheral> &) override {}
    std::vector<std::shared_ptr<bt::Peripheral>> retrievePeripheralsWithIdentifiers(
        const std::vector<bt::Identifier> &) override {
        return {};
    }
    std::vector<std::shared_ptr<bt::Peripheral>> retrieveConnectedPeripheralsWithServices(
        const std::vector<bt::Uuid> &) override {
        return {};
    }
    void setDelegate(std::weak_ptr<bt::CentralManagerDelegate>) override {}
};

TEST(DiscoveryAllocations, AThinnedAdvertisementCostsOnlyThePlatformsId) {
    dispatch::manual::reset();
    bt::sim::Radio::shared().reset();
    sys::fake::reset();
    {
        auto central = ZoBleCentral::initWithEmitter(std::make_shared<Emitter>(0));
        central->startScan({});  // unfiltered: thinning on
        dispatch::manual::runUntilIdle();

        SilentManager manager;
        auto peripheral = std::make_shared<StillPeripheral>(
            *bt::Identifier::parse("A0000000-0000-4000-8000-00000000AAA1"));
        bt::AdvertisementData data;
        data.localName = "A name long enough to live on the heap";
        data.serviceUuids = std::vector<bt::Uuid>{*bt::Uuid::fromString("180D")};
        data.manufacturerData = bt::Bytes(26, 0x4C);

        central->didDiscoverPeripheral(manager, peripheral, data, -60);  // reported

        long before = allocations.load();
        std::string platformId = peripheral->identifier().string();
        const long platformCost = allocations.load() - before;

        before = allocations.load();
        for (int i = 0; i < 100; ++i) {
            central->didDiscoverPeripheral(manager, peripheral, data, -60);
        }
        EXPECT_EQ(allocations.load() - before, 100 * platformCost);
        central->shutdown();
    }
    dispatch::manual::reset();
    bt::sim::Radio::shared().reset();
}

}  // namespace
}  // namespace zo
