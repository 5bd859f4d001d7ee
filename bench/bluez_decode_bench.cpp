// The BlueZ backend's own work for one event, from the message libdbus hands over to the
// delegate's callback: the bus thread's reading, cache update and event, then the central's
// mirror and the callback's arguments. Compared in the same run with the library's own
// callback for the same event (discovery/reported, values/notification); the parts beside
// them show where the time goes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "bluez_objects.hpp"
#include "message_builder.hpp"
#include "object_cache.hpp"
#include "zo/bluetooth/bluez/identifier.hpp"
#include "zo/dispatch/manual.hpp"

namespace zo::bench {
namespace {

namespace bz = bt::bluez;
using bz::testing::Message;
using bz::testing::Writer;

constexpr const char *kAdapter = "/org/bluez/hci0";
constexpr const char *kDevice = "/org/bluez/hci0/dev_AA_BB_CC_00_00_01";
constexpr const char *kService = "/org/bluez/hci0/dev_AA_BB_CC_00_00_01/service0010";
constexpr const char *kPower = "/org/bluez/hci0/dev_AA_BB_CC_00_00_01/service0010/char0011";

// Counts what reaches the central and does nothing else.
class Counter final : public bt::CentralManagerDelegate, public bt::PeripheralDelegate {
public:
    std::int64_t found = 0;
    std::int64_t values = 0;
    void centralManagerDidUpdateState(bt::CentralManager &) override {}
    void didDiscoverPeripheral(bt::CentralManager &, const std::shared_ptr<bt::Peripheral> &,
                               const bt::AdvertisementData &data, std::int32_t) override {
        found += data.manufacturerData ? 1 : 0;
    }
    void didConnectPeripheral(bt::CentralManager &,
                              const std::shared_ptr<bt::Peripheral> &) override {}
    void didFailToConnectPeripheral(bt::CentralManager &, const std::shared_ptr<bt::Peripheral> &,
                                    const bt::Error *) override {}
    void didDisconnectPeripheral(bt::CentralManager &, const std::shared_ptr<bt::Peripheral> &,
                                 const bt::Error *) override {}
    void didDiscoverServices(const std::shared_ptr<bt::Peripheral> &, const bt::Error *) override {}
    void didDiscoverCharacteristicsForService(const std::shared_ptr<bt::Peripheral> &,
                                              const std::shared_ptr<bt::Service> &,
                                              const bt::Error *) override {}
    void didModifyServices(const std::shared_ptr<bt::Peripheral> &,
                           const std::vector<std::shared_ptr<bt::Service>> &) override {}
    void didUpdateValueForCharacteristic(const std::shared_ptr<bt::Peripheral> &,
                                         const std::shared_ptr<bt::Characteristic> &c,
                                         const bt::Error *) override {
        const bt::Bytes *value = c->value();
        values += value != nullptr && value->size() == 20 ? 1 : 0;
    }
    void didWriteValueForCharacteristic(const std::shared_ptr<bt::Peripheral> &,
                                        const std::shared_ptr<bt::Characteristic> &,
                                        const bt::Error *) override {}
    void didUpdateNotificationStateForCharacteristic(const std::shared_ptr<bt::Peripheral> &,
                                                     const std::shared_ptr<bt::Characteristic> &,
                                                     const bt::Error *) override {}
};

// Requests go nowhere: only events are measured.
class NoBus final : public bz::BusPort {
public:
    ClientId attach(std::weak_ptr<bz::BusClient>, std::shared_ptr<dispatch::Queue>) override {
        return 1;
    }
    void detach(ClientId) override {}
    void call(ClientId, bz::MethodCall, std::function<void(const bz::Reply &)>) override {}
    void setScan(ClientId, std::optional<bz::ScanWish>) override {}
    StreamId acquireNotify(ClientId, std::string, bz::NotifyStream) override { return 1; }
    void releaseNotify(StreamId) override {}
};

bz::Value text(const std::string &t) {
    bz::Value v;
    v.kind = bz::Value::Kind::Text;
    v.text = t;
    return v;
}
bz::Value flag(bool b) {
    bz::Value v;
    v.kind = bz::Value::Kind::Bool;
    v.boolean = b;
    return v;
}
bz::Value bytes(std::size_t n) {
    bz::Value v;
    v.kind = bz::Value::Kind::Bytes;
    v.bytes.assign(n, 0x5A);
    return v;
}

// The trainer of the library's own benchmark: a name, two service UUIDs, service data and
// 20 bytes of manufacturer data; connected, its services resolved.
std::vector<bz::ObjectProperties> objects() {
    bz::Value uuids;
    uuids.kind = bz::Value::Kind::Array;
    uuids.items = {text("00001826-0000-1000-8000-00805f9b34fb"),
                   text("00001818-0000-1000-8000-00805f9b34fb")};
    bz::Value serviceData;
    serviceData.kind = bz::Value::Kind::Dict;
    serviceData.entries.emplace_back(text("00001826-0000-1000-8000-00805f9b34fb"), bytes(3));
    bz::Value manufacturer;
    manufacturer.kind = bz::Value::Kind::Dict;
    bz::Value company;
    company.kind = bz::Value::Kind::UInt;
    company.unsignedInteger = 0x0969;
    manufacturer.entries.emplace_back(company, bytes(18));
    bz::Value flags;
    flags.kind = bz::Value::Kind::Array;
    flags.items = {text("notify")};
    return {
        {kAdapter,
         {{bz::kAdapterInterface,
           {{"Address", text("00:01:02:03:04:05")}, {"Powered", flag(true)}}}}},
        {kDevice,
         {{bz::kDeviceInterface,
           {{"Address", text("AA:BB:CC:00:00:01")},
            {"Adapter", text(kAdapter)},
            {"Name", text("Zo Trainer 0001")},
            {"Alias", text("Zo Trainer 0001")},
            {"UUIDs", uuids},
            {"ServiceData", serviceData},
            {"ManufacturerData", manufacturer},
            {"Connected", flag(false)},
            {"ServicesResolved", flag(true)}}}}},
        {kService,
         {{bz::kServiceInterface,
           {{"UUID", text("00001818-0000-1000-8000-00805f9b34fb")}, {"Device", text(kDevice)}}}}},
        {kPower,
         {{bz::kCharacteristicInterface,
           {{"UUID", text("00002a63-0000-1000-8000-00805f9b34fb")},
            {"Service", text(kService)},
            {"Flags", flags}}}}},
    };
}

// One central with the trainer connected and subscribed to its power measurement.
struct Fixture {
    Fixture() {
        dispatch::manual::reset();
        delegate = std::make_shared<Counter>();
        manager = std::make_shared<bz::BluezCentralManager>(
            delegate, dispatch::makeSerialQueue("bench"), &bus);
        manager->start();
        bz::BusEvent ready;
        ready.status = bz::BusStatus::Ready;
        ready.objects = objects();
        cache.load(ready.objects);
        manager->busEvent(ready);
        auto found = manager->retrievePeripheralsWithIdentifiers(
            {bz::peripheralIdentifier("00:01:02:03:04:05", "AA:BB:CC:00:00:01")});
        peripheral = found.front();
        peripheral->setDelegate(delegate);
        manager->connectPeripheral(peripheral);
        bz::BusEvent connected;
        connected.kind = bz::BusEvent::Kind::Changed;
        connected.path = kDevice;
        connected.interface = bz::kDeviceInterface;
        connected.changed = {{"Connected", flag(true)}};
        manager->busEvent(connected);
        peripheral->discoverServices();
        dispatch::manual::runUntilIdle();
        peripheral->discoverCharacteristics(peripheral->services().front());
        dispatch::manual::runUntilIdle();
        peripheral->setNotifyValue(true, peripheral->services().front()->characteristics().front());
    }
    NoBus bus;
    std::shared_ptr<Counter> delegate;
    std::shared_ptr<bz::BluezCentralManager> manager;
    std::shared_ptr<bt::Peripheral> peripheral;
    bz::ObjectCache cache;
};

void run(benchmark::State &state, Fixture &f, const Message &m, const std::int64_t &reached) {
    const bz::DBusLibrary *dbus = bz::dbusLibrary();
    if (dbus == nullptr) {
        state.SkipWithError("no libdbus");
        return;
    }
    AllocationTally tally;
    tally.start();
    for (auto _ : state) {
        bz::SharedEvent event =
            f.cache.apply(*dbus, m.get(), "org.freedesktop.DBus.Properties", "PropertiesChanged");
        f.manager->busEvent(*event);
    }
    tally.stop();
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(tally.total()), benchmark::Counter::kAvgIterations);
    if (reached != static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("an event did not reach the delegate once");
    }
}

// BlueZ's signal for a new advertisement of the trainer: a new RSSI and manufacturer data.
Message advertisementChange() {
    Message m = Message::signal(kDevice, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    Writer w(m);
    w.text(bz::kDeviceInterface).open(DBUS_TYPE_ARRAY, "{sv}");
    w.property("RSSI", "n", [&] { w.basic<std::int16_t>(DBUS_TYPE_INT16, -61); });
    w.property("ManufacturerData", "a{qv}", [&] {
        w.open(DBUS_TYPE_ARRAY, "{qv}").open(DBUS_TYPE_DICT_ENTRY, nullptr);
        w.basic<std::uint16_t>(DBUS_TYPE_UINT16, 0x0969).open(DBUS_TYPE_VARIANT, "ay");
        w.bytes(std::vector<std::uint8_t>(18, 0x33)).close().close().close();
    });
    w.close().open(DBUS_TYPE_ARRAY, "s").close();
    return m;
}

// BlueZ's signal for a 20-byte notification of the power measurement.
Message notification() {
    Message m = Message::signal(kPower, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    Writer w(m);
    w.text(bz::kCharacteristicInterface).open(DBUS_TYPE_ARRAY, "{sv}");
    w.property("Value", "ay", [&] { w.bytes(std::vector<std::uint8_t>(20, 0x21)); });
    w.close().open(DBUS_TYPE_ARRAY, "s").close();
    return m;
}

// An advertisement of the scanning trainer: a new RSSI and manufacturer data (DuplicateData).
void BM_BluezAdvertisement(benchmark::State &state) {
    Fixture f;
    f.manager->scanForPeripherals(std::nullopt, bt::ScanOptions{true});
    dispatch::manual::runUntilIdle();
    f.delegate->found = 0;
    Message m = advertisementChange();
    run(state, f, m, f.delegate->found);
}

// A 20-byte notification of the subscribed power measurement.
void BM_BluezNotification(benchmark::State &state) {
    Fixture f;
    Message m = notification();
    run(state, f, m, f.delegate->values);
}

// The reading alone, as the bus thread does it: the arguments read into the storage of the
// last reading.
void readOnly(benchmark::State &state, const Message &m) {
    const bz::DBusLibrary *dbus = bz::dbusLibrary();
    if (dbus == nullptr) {
        state.SkipWithError("no libdbus");
        return;
    }
    bz::PropertiesChanged change;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bz::readPropertiesChanged(*dbus, m.get(), change));
    }
}

void BM_BluezReadAdvertisement(benchmark::State &state) {
    readOnly(state, advertisementChange());
}

void BM_BluezReadNotification(benchmark::State &state) {
    readOnly(state, notification());
}

// The central's part alone: one event already made, up to the delegate's callback.
void BM_BluezCentralNotification(benchmark::State &state) {
    Fixture f;
    Message m = notification();
    const bz::DBusLibrary *dbus = bz::dbusLibrary();
    if (dbus == nullptr) {
        state.SkipWithError("no libdbus");
        return;
    }
    bz::SharedEvent event =
        f.cache.apply(*dbus, m.get(), "org.freedesktop.DBus.Properties", "PropertiesChanged");
    f.delegate->values = 0;
    for (auto _ : state) {
        f.manager->busEvent(*event);
    }
    if (f.delegate->values != static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("an event did not reach the delegate once");
    }
}

// A GetManagedObjects reply of about 10 MB: devices whose properties the backend reads, each
// with one it never reads, many small nested values (what costs most once decoded).
Message bigManagedObjects(std::size_t objects) {
    Message m = Message::call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    Writer w(m);
    w.open(DBUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    for (std::size_t i = 0; i < objects; ++i) {
        const std::string path = std::string(kAdapter) + "/dev_" + std::to_string(i);
        w.open(DBUS_TYPE_DICT_ENTRY, nullptr).text(path.c_str(), DBUS_TYPE_OBJECT_PATH);
        w.open(DBUS_TYPE_ARRAY, "{sa{sv}}");
        w.open(DBUS_TYPE_DICT_ENTRY, nullptr).text("org.bluez.Device1");
        w.open(DBUS_TYPE_ARRAY, "{sv}");
        w.property("Address", "s", [&] { w.text("AA:BB:CC:00:00:01"); });
        w.property("RSSI", "n", [&] { w.basic<std::int16_t>(DBUS_TYPE_INT16, -50); });
        w.property("AdvertisingData", "aay", [&] {
            w.open(DBUS_TYPE_ARRAY, "ay");
            for (int k = 0; k < 1000; ++k) {
                w.bytes({});
            }
            w.close();
        });
        w.close().close().close().close();
    }
    w.close();
    return m;
}

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What the bus thread does with the reply of GetManagedObjects: the reply's reading, the
// objects' reading and the cache's load. The peak's rise is the process's, so it counts only
// when this benchmark runs alone (--benchmark_filter=managed_objects_10mb).
void BM_BluezManagedObjects10MB(benchmark::State &state) {
    const bz::DBusLibrary *dbus = bz::dbusLibrary();
    if (dbus == nullptr) {
        state.SkipWithError("no libdbus");
        return;
    }
    Message m = bigManagedObjects(2560);  // 4 KB each
    const long before = maxRssKb();
    std::size_t kept = 0;
    for (auto _ : state) {
        bz::ObjectCache cache;
        benchmark::DoNotOptimize(bz::readBytes(*dbus, m.get()));
        std::vector<bz::ObjectProperties> objects =
            bz::readManagedObjects(*dbus, m.get()).value_or(std::vector<bz::ObjectProperties>{});
        kept = objects.size();
        cache.load(std::move(objects));
    }
    state.counters["objects"] = static_cast<double>(kept);
    char *wire = nullptr;
    int size = 0;
    if (dbus_message_marshal(m.get(), &wire, &size)) {
        dbus_free(wire);
    }
    state.counters["reply_MB"] = static_cast<double>(size) / 1048576.0;
    state.counters["peak_rise_MB"] = static_cast<double>(maxRssKb() - before) / 1024.0;
}

}  // namespace
}  // namespace zo::bench

BENCHMARK(zo::bench::BM_BluezManagedObjects10MB)
    ->Name("bluez/managed_objects_10mb")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(zo::bench::BM_BluezAdvertisement)->Name("bluez/decode_advertisement");
BENCHMARK(zo::bench::BM_BluezNotification)->Name("bluez/decode_notification");
BENCHMARK(zo::bench::BM_BluezReadAdvertisement)->Name("bluez/read_advertisement_arguments");
BENCHMARK(zo::bench::BM_BluezReadNotification)->Name("bluez/read_notification_arguments");
BENCHMARK(zo::bench::BM_BluezCentralNotification)->Name("bluez/central_notification");
