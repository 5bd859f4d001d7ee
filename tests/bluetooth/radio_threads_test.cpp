#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "recorder.hpp"
#include "zo/bluetooth/sim/radio.hpp"
#include "zo/dispatch/queue.hpp"

namespace zo::bt::sim {
namespace {

using bt::testing::findCharacteristic;
using bt::testing::identifier;
using bt::testing::uuid;

const Identifier kHeart = identifier("A0000000-0000-4000-8000-00000000AAA1");

// A central in miniature: it subscribes to the heart-rate measurement as soon as it can, and
// counts what arrives, checking that everything comes on its own queue.
class Central : public CentralManagerDelegate,
                public PeripheralDelegate,
                public std::enable_shared_from_this<Central> {
public:
    std::thread::id queueThread;
    std::mutex mutex;
    std::condition_variable changed;
    bool subscribed = false;
    int values = 0;
    int discoveries = 0;
    ManagerState lastState = -1;
    int wrongThread = 0;

    template <typename Predicate>
    bool waitFor(Predicate done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done(); });
    }

    void centralManagerDidUpdateState(CentralManager &central) override {
        if (central.state() == kStatePoweredOn) {
            central.scanForPeripherals(std::nullopt, ScanOptions{true});
        }
        update([&] { lastState = central.state(); });
    }
    void didDiscoverPeripheral(CentralManager &central, const std::shared_ptr<Peripheral> &p,
                               const AdvertisementData &, std::int32_t) override {
        if (p->state() == kPeripheralDisconnected && !subscribedNow()) {
            p->setDelegate(weak_from_this());
            central.connectPeripheral(p);
        }
        update([&] { ++discoveries; });
    }
    void didConnectPeripheral(CentralManager &, const std::shared_ptr<Peripheral> &p) override {
        check();
        p->discoverServices();
    }
    void didFailToConnectPeripheral(CentralManager &, const std::shared_ptr<Peripheral> &,
                                    const Error *) override {
        check();
    }
    void didDisconnectPeripheral(CentralManager &, const std::shared_ptr<Peripheral> &,
                                 const Error *) override {
        check();
    }
    void didDiscoverServices(const std::shared_ptr<Peripheral> &p, const Error *) override {
        check();
        for (const auto &s : p->services()) {
            p->discoverCharacteristics(s);
        }
    }
    void didDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral> &p,
                                              const std::shared_ptr<Service> &,
                                              const Error *) override {
        check();
        if (auto c = findCharacteristic(*p, uuid("2A37"))) {
            p->setNotifyValue(true, c);
        }
    }
    void didModifyServices(const std::shared_ptr<Peripheral> &,
                           const std::vector<std::shared_ptr<Service>> &) override {
        check();
    }
    void didUpdateValueForCharacteristic(const std::shared_ptr<Peripheral> &,
                                         const std::shared_ptr<Characteristic> &c,
                                         const Error *) override {
        bool ok = c->value() != nullptr && c->value()->size() == 2;
        update([&] { values += ok ? 1 : 0; });
    }
    void didWriteValueForCharacteristic(const std::shared_ptr<Peripheral> &,
                                        const std::shared_ptr<Characteristic> &,
                                        const Error *) override {
        check();
    }
    void didUpdateNotificationStateForCharacteristic(const std::shared_ptr<Peripheral> &,
                                                     const std::shared_ptr<Characteristic> &,
                                                     const Error *error) override {
        update([&] { subscribed = error == nullptr; });
    }

private:
    bool subscribedNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return subscribed;
    }
    void check() {
        if (std::this_thread::get_id() != queueThread) {
            std::lock_guard<std::mutex> lock(mutex);
            ++wrongThread;
        }
    }
    template <typename Change>
    void update(Change change) {
        check();
        std::lock_guard<std::mutex> lock(mutex);
        change();
        changed.notify_all();
    }
};

TEST(ThreadsRadio, TheMainThreadDrivesTheRadioWhileTheCentralRunsOnItsQueue) {
    Radio &radio = Radio::shared();
    radio.reset();
    PeripheralSpec spec;
    spec.identifier = kHeart;
    spec.advertisement.serviceUuids = std::vector<Uuid>{uuid("180D")};
    spec.services = {{uuid("180D"), {{uuid("2A37"), kPropertyNotify, std::nullopt}}}};
    radio.addPeripheral(spec);

    auto queue = dispatch::makeSerialQueue("central");
    auto central = std::make_shared<Central>();
    queue->sync([&] { central->queueThread = std::this_thread::get_id(); });
    std::shared_ptr<CentralManager> manager;
    queue->sync([&] { manager = CentralManager::create(central, queue, {}); });

    // The central scans from its state callback, connects to what it finds and subscribes.
    ASSERT_TRUE(central->waitFor([&] { return central->lastState == kStatePoweredOn; }));
    EXPECT_EQ(radio.advertise(kHeart), 1);
    ASSERT_TRUE(central->waitFor([&] { return central->subscribed; }));

    // Notifications and advertisements from this thread, while the queue thread takes them.
    int sent = 0;
    int discoveriesBefore = 0;
    {
        std::lock_guard<std::mutex> lock(central->mutex);
        discoveriesBefore = central->discoveries;
    }
    for (int i = 0; i < 300; ++i) {
        sent += radio.notify(kHeart, uuid("2A37"), Bytes{0x00, static_cast<std::uint8_t>(i)});
        radio.advertise(kHeart);
    }
    EXPECT_EQ(sent, 300);
    EXPECT_TRUE(central->waitFor(
        [&] { return central->values == 300 && central->discoveries == discoveriesBefore + 300; }));

    radio.setState(kStatePoweredOff);
    EXPECT_TRUE(central->waitFor([&] { return central->lastState == kStatePoweredOff; }));
    EXPECT_FALSE(radio.isConnected(kHeart));
    queue->sync([&] { manager.reset(); });
    std::lock_guard<std::mutex> lock(central->mutex);
    EXPECT_EQ(central->wrongThread, 0);
    radio.reset();
}

}  // namespace
}  // namespace zo::bt::sim
