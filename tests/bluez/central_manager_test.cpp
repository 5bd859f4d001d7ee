// The central manager's mirror of BlueZ, driven by bus events and answers on virtual time: the
// adapter state, scan reports, links and their reasons, discovery, values, and silence after
// release.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bluez_objects.hpp"
#include "recorder.hpp"
#include "values.hpp"
#include "zo/bluetooth/bluez/bluez_errors.hpp"
#include "zo/bluetooth/bluez/identifier.hpp"
#include "zo/dispatch/manual.hpp"

namespace zo::bt::bluez {
namespace {

using bt::testing::Recorder;
using testing::boolean;
using testing::bytes;
using testing::integer;
using testing::text;
using testing::texts;
namespace manual = dispatch::manual;

constexpr const char *kAdapter = "/org/bluez/hci0";
// Its identifier, from adapter 00:01:02:03:04:00, ends in 8241.
constexpr const char *kStrap = "/org/bluez/hci0/dev_AA_BB_CC_00_00_01";
constexpr const char *kLamp = "/org/bluez/hci0/dev_AA_BB_CC_00_00_02";
constexpr const char *kFar = "/org/bluez/hci0/dev_AA_BB_CC_00_00_03";

ObjectProperties object(const std::string &path, const char *interface, PropertyMap properties) {
    return ObjectProperties{path, {InterfaceProperties{interface, std::move(properties)}}};
}
ObjectProperties adapter(const std::string &path, bool powered) {
    return object(path, kAdapterInterface,
                  {{"Address", text("00:01:02:03:04:0" + path.substr(path.size() - 1))},
                   {"Powered", boolean(powered)}});
}
ObjectProperties device(const std::string &path, const std::string &name, std::optional<int> rssi,
                        std::vector<std::string> uuids) {
    std::string address = path.substr(path.rfind("dev_") + 4);
    std::replace(address.begin(), address.end(), '_', ':');
    PropertyMap p = {{"Address", text(address)}, {"Adapter", text(kAdapter)},
                     {"Name", text(name)},       {"Alias", text(name)},
                     {"UUIDs", texts(uuids)},    {"Connected", boolean(false)}};
    if (rssi) {
        p.emplace_back("RSSI", integer(*rssi));
    }
    return object(path, kDeviceInterface, std::move(p));
}
ObjectProperties service(const std::string &path, const char *uuid) {
    return object(path, kServiceInterface,
                  {{"UUID", text(uuid)}, {"Device", text(path.substr(0, path.rfind('/')))}});
}
ObjectProperties characteristic(const std::string &path, const char *uuid,
                                std::vector<std::string> flags) {
    return object(path, kCharacteristicInterface,
                  {{"UUID", text(uuid)},
                   {"Service", text(path.substr(0, path.rfind('/')))},
                   {"Flags", texts(flags)}});
}

// The bus as the central sees it: events and answers it sends when the test says so.
class FakePort final : public BusPort {
public:
    struct Pending {
        MethodCall call;
        std::function<void(const Reply &)> done;
    };
    std::weak_ptr<BusClient> client;
    std::shared_ptr<dispatch::Queue> queue;
    std::vector<Pending> calls;
    std::vector<std::optional<ScanWish>> scans;
    bool detached = false;

    ClientId attach(std::weak_ptr<BusClient> c, std::shared_ptr<dispatch::Queue> q) override {
        client = std::move(c);
        queue = std::move(q);
        return 1;
    }
    void detach(ClientId) override { detached = true; }
    void call(ClientId, MethodCall c, std::function<void(const Reply &)> done) override {
        calls.push_back(Pending{std::move(c), std::move(done)});
    }
    void setScan(ClientId, std::optional<ScanWish> wish) override { scans.push_back(wish); }
    StreamId acquireNotify(ClientId, std::string path, NotifyStream stream) override {
        streams.push_back(std::make_shared<NotifyStream>(std::move(stream)));
        acquired.push_back(std::move(path));
        return streams.size();
    }
    void releaseNotify(StreamId stream) override { released.push_back(stream); }

    // What the loop posts for the newest stream, as it does: to the queue.
    void onStream(std::function<void(const NotifyStream &)> post) {
        std::shared_ptr<NotifyStream> target = streams.back();
        queue->async([weak = client, target, post = std::move(post)] {
            if (auto alive = weak.lock()) {
                post(*target);
            }
        });
    }
    void acquire(Reply reply = Reply{true, "", "", {}}) {
        onStream([reply](const NotifyStream &s) { s.acquired(reply); });
    }
    void datagram(Bytes value) {
        onStream([value](const NotifyStream &s) { s.value(value); });
    }
    void hangUp() {
        onStream([](const NotifyStream &s) { s.ended(); });
    }
    std::vector<std::shared_ptr<NotifyStream>> streams;
    std::vector<std::string> acquired;
    std::vector<StreamId> released;

    void send(BusEvent event) {
        auto shared = std::make_shared<BusEvent>(std::move(event));
        queue->async([weak = client, shared] {
            if (auto c = weak.lock()) {
                c->busEvent(*shared);
            }
        });
    }
    void status(BusStatus s, std::vector<ObjectProperties> objects = {}) {
        BusEvent e;
        e.status = s;
        e.objects = std::move(objects);
        send(std::move(e));
    }
    void added(ObjectProperties o) {
        BusEvent e;
        e.kind = BusEvent::Kind::Added;
        e.objects.push_back(std::move(o));
        send(std::move(e));
    }
    void removed(const std::string &path, const char *interface) {
        BusEvent e;
        e.kind = BusEvent::Kind::Removed;
        e.path = path;
        e.names = {interface};
        send(std::move(e));
    }
    void changed(const std::string &path, const char *interface, PropertyMap p) {
        BusEvent e;
        e.kind = BusEvent::Kind::Changed;
        e.path = path;
        e.interface = interface;
        e.changed = std::move(p);
        send(std::move(e));
    }
    void disconnected(const std::string &path, const char *reason) {
        BusEvent e;
        e.kind = BusEvent::Kind::DeviceDisconnected;
        e.path = path;
        e.reason = reason;
        send(std::move(e));
    }
    // Answers the oldest call of `member`, as the loop does: by a post to the queue.
    std::string answer(const std::string &member, Reply reply = Reply{true, "", "", {}},
                       bool newest = false) {
        for (auto it = calls.begin(); it != calls.end(); ++it) {
            if (it->call.member == member &&
                (!newest || count(member) == 1 ||
                 std::none_of(it + 1, calls.end(),
                              [&](const Pending &p) { return p.call.member == member; }))) {
                auto done = it->done;
                std::string path = it->call.path;
                calls.erase(it);
                queue->async([weak = client, done, reply] {
                    if (auto alive = weak.lock()) {
                        done(reply);
                    }
                });
                return path;
            }
        }
        ADD_FAILURE() << "no call " << member;
        return "";
    }
    std::size_t count(const std::string &member) const {
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const Pending &p) { return p.call.member == member; }));
    }
};

Reply failure(const char *name, const char *message) {
    return Reply{false, name, message, std::nullopt};
}

class BluezCentral : public ::testing::Test {
protected:
    void SetUp() override {
        manual::reset();
        recorder = std::make_shared<Recorder>();
        queue = dispatch::makeSerialQueue("test");
        manager = std::make_shared<BluezCentralManager>(recorder, queue, &port);
        manager->start();
    }
    void TearDown() override {
        manager.reset();
        manual::runUntilIdle();
    }
    std::vector<std::string> run() {
        manual::runUntilIdle();
        return recorder->take();
    }
    // A powered adapter with the strap (heard, heart rate), the lamp (heard) and one unheard.
    void ready() {
        port.status(BusStatus::Ready,
                    {adapter(kAdapter, true),
                     device(kStrap, "Strap", -50, {"0000180d-0000-1000-8000-00805f9b34fb"}),
                     device(kLamp, "Lamp", -70, {}), device(kFar, "Far", std::nullopt, {})});
        run();
    }
    std::shared_ptr<Peripheral> strap() {
        auto found = manager->retrievePeripheralsWithIdentifiers(
            {peripheralIdentifier("00:01:02:03:04:00", "AA:BB:CC:00:00:01")});
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? nullptr : found.front();
    }
    std::shared_ptr<Peripheral> connected() {
        std::shared_ptr<Peripheral> p = strap();
        p->setDelegate(recorder);
        manager->connectPeripheral(p);
        port.answer("Connect");
        run();
        return p;
    }

    // Resolves the connected strap's services and discovers its first one; its first
    // characteristic.
    std::shared_ptr<Characteristic> firstCharacteristic(const std::shared_ptr<Peripheral> &p) {
        port.changed(kStrap, kDeviceInterface, {{"ServicesResolved", boolean(true)}});
        p->discoverServices();
        run();
        p->discoverCharacteristics(p->services()[0]);
        run();
        return p->services()[0]->characteristics()[0];
    }

    // The connected strap with a vendor characteristic that takes both kinds of write.
    std::shared_ptr<Characteristic> writableCharacteristic(std::shared_ptr<Peripheral> &p) {
        ready();
        const std::string svc = std::string(kStrap) + "/service000a";
        port.added(service(svc, "6e40fec1-b5a3-f393-e0a9-e50e24dcca9e"));
        port.added(characteristic(svc + "/char000b", "6e40fec2-b5a3-f393-e0a9-e50e24dcca9e",
                                  {"write", "write-without-response"}));
        p = connected();
        return firstCharacteristic(p);
    }

    // The connected strap with one heart-rate measurement of these flags, subscribed to.
    std::shared_ptr<Characteristic> subscribed(std::vector<std::string> flags, bool acquirable) {
        const std::string heart = std::string(kStrap) + "/service0010";
        ObjectProperties measurement =
            characteristic(kMeasurement, "00002a37-0000-1000-8000-00805f9b34fb", std::move(flags));
        if (acquirable) {
            measurement.interfaces[0].properties.emplace_back("NotifyAcquired", boolean(false));
        }
        port.added(service(heart, "0000180d-0000-1000-8000-00805f9b34fb"));
        port.added(std::move(measurement));
        strapLink = connected();
        std::shared_ptr<Characteristic> c = firstCharacteristic(strapLink);
        strapLink->setNotifyValue(true, c);
        return c;
    }
    // Starts afresh, for one more case of a table.
    void restart() {
        TearDown();
        port = FakePort{};
        recorder->take();
        SetUp();
        ready();
    }

    static constexpr const char *kMeasurement =
        "/org/bluez/hci0/dev_AA_BB_CC_00_00_01/service0010/char0011";
    FakePort port;
    std::shared_ptr<Peripheral> strapLink;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<dispatch::Queue> queue;
    std::shared_ptr<BluezCentralManager> manager;
};

TEST_F(BluezCentral, StateFollowsTheBusAndTheAdapter) {
    EXPECT_EQ(manager->state(), kStateUnknown);
    port.status(BusStatus::NoService);
    EXPECT_EQ(run(), std::vector<std::string>{"state 2"});
    BusEvent denied;
    denied.status = BusStatus::AccessDenied;
    denied.message = "Rejected send message";
    port.send(denied);
    port.send(denied);
    // The advice comes once, with the bus's own words.
    EXPECT_EQ(run(), (std::vector<std::string>{"state 3", "diagnostic " +
                                                              std::string(kAccessDeniedAdvice) +
                                                              " (Rejected send message)"}));
    port.status(BusStatus::Ready, {});
    EXPECT_EQ(run(), std::vector<std::string>{"state 2"});  // BlueZ without an adapter
    port.added(adapter(kAdapter, true));
    port.changed(kAdapter, kAdapterInterface, {{"Powered", boolean(false)}});
    port.changed(kAdapter, kAdapterInterface, {{"Powered", text("yes")}});  // ignored
    EXPECT_EQ(run(), (std::vector<std::string>{"state 5", "state 4"}));
    port.status(BusStatus::ServiceLost);
    port.status(BusStatus::Ready, {adapter(kAdapter, true)});
    EXPECT_EQ(run(), (std::vector<std::string>{"state 1", "state 5"}));
    // The adapter in use goes with another left: off, then the other's state.
    port.added(adapter("/org/bluez/hci1", true));
    port.removed(kAdapter, kAdapterInterface);
    EXPECT_EQ(run(), (std::vector<std::string>{"state 4", "state 5"}));
    port.removed("/org/bluez/hci1", kAdapterInterface);
    EXPECT_EQ(run(), std::vector<std::string>{"state 2"});
    port.status(BusStatus::Unavailable);
    EXPECT_EQ(run(), std::vector<std::string>{});  // still unsupported
    BusEvent oversized;
    oversized.kind = BusEvent::Kind::Diagnostic;
    oversized.message = "too big";
    port.send(oversized);
    EXPECT_EQ(run(), std::vector<std::string>{"diagnostic too big"});
}

TEST_F(BluezCentral, WithoutLibdbusTheStateIsUnsupported) {
    auto lonely = std::make_shared<BluezCentralManager>(recorder, queue, nullptr);
    lonely->start();
    EXPECT_EQ(run(), std::vector<std::string>{"state 2"});
}

TEST_F(BluezCentral, ScanReportsHeardDevicesAndAdvertisementChangesOfTheFilter) {
    ready();
    manager->scanForPeripherals(std::vector<Uuid>{*Uuid::fromString("180D")}, ScanOptions{false});
    ASSERT_EQ(port.scans.size(), 1u);
    EXPECT_EQ(port.scans[0]->adapter, kAdapter);
    EXPECT_FALSE(port.scans[0]->duplicates);
    EXPECT_EQ(run(), std::vector<std::string>{"found 8241 Strap -50"});
    port.changed(kLamp, kDeviceInterface, {{"RSSI", integer(-60)}});
    port.changed(kStrap, kDeviceInterface, {{"RSSI", integer(-40)}});
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(false)}});
    EXPECT_EQ(run(), std::vector<std::string>{"found 8241 Strap -40"});

    manager->scanForPeripherals(std::nullopt, ScanOptions{true});
    std::vector<std::string> all = run();
    EXPECT_EQ(all.size(), 2u);  // the strap and the lamp; the unheard device is not reported
    port.added(device("/org/bluez/hci0/dev_AA_BB_CC_00_00_09", "New", -30, {}));
    // A property that no device of ours has, on a path that is none of ours.
    port.changed("/org/bluez/hci0/dev_FF", kDeviceInterface, {{"RSSI", integer(-1)}});
    EXPECT_EQ(run().size(), 1u);

    manager->stopScan();
    EXPECT_FALSE(port.scans.back());
    port.changed(kStrap, kDeviceInterface, {{"RSSI", integer(-45)}});
    EXPECT_EQ(run(), std::vector<std::string>{});
}

// The advertisement handed over is the device's as it is at each report, however the one
// before it was laid out.
TEST_F(BluezCentral, EachReportCarriesTheAdvertisementAsItIsThen) {
    ready();
    manager->scanForPeripherals(std::nullopt, ScanOptions{true});
    run();
    auto manufacturer = [](const Bytes &data) {
        Value company;
        company.kind = Value::Kind::UInt;
        company.unsignedInteger = 0x0157;
        Value dict;
        dict.kind = Value::Kind::Dict;
        dict.entries.emplace_back(company, bytes(data));
        return dict;
    };
    port.changed(kStrap, kDeviceInterface, {{"ManufacturerData", manufacturer({1, 2, 3, 4})}});
    run();
    EXPECT_EQ(recorder->lastAdvertisement.manufacturerData, (Bytes{0x57, 0x01, 1, 2, 3, 4}));
    EXPECT_EQ(recorder->lastAdvertisement.localName, "Strap");
    port.changed(kStrap, kDeviceInterface,
                 {{"ManufacturerData", manufacturer({9})}, {"Name", text("Strap 2")}});
    run();
    EXPECT_EQ(recorder->lastAdvertisement.manufacturerData, (Bytes{0x57, 0x01, 9}));
    EXPECT_EQ(recorder->lastAdvertisement.localName, "Strap 2");
    BusEvent gone;
    gone.kind = BusEvent::Kind::Changed;
    gone.path = kStrap;
    gone.interface = kDeviceInterface;
    gone.changed = {{"RSSI", integer(-45)}};
    gone.names = {"ManufacturerData", "Name", "UUIDs"};
    port.send(gone);
    EXPECT_EQ(run(), std::vector<std::string>{"found 8241 - -45"});
    EXPECT_FALSE(recorder->lastAdvertisement.manufacturerData);
    EXPECT_FALSE(recorder->lastAdvertisement.localName);
    EXPECT_FALSE(recorder->lastAdvertisement.serviceUuids);
}

TEST_F(BluezCentral, RetrievalAnswersFromBluezObjects) {
    ready();
    const Identifier strapId = peripheralIdentifier("00:01:02:03:04:00", "AA:BB:CC:00:00:01");
    EXPECT_EQ(manager->retrievePeripheralsWithIdentifiers({strapId}).size(), 1u);
    EXPECT_EQ(manager
                  ->retrievePeripheralsWithIdentifiers(
                      {peripheralIdentifier("00:01:02:03:04:01", "AA:BB:CC:00:00:01")})
                  .size(),
              0u);  // the same device through another adapter
    const std::vector<Uuid> heartRate = {*Uuid::fromString("180D")};
    // Connected by another program: found by a service it offers, not before.
    EXPECT_EQ(manager->retrieveConnectedPeripheralsWithServices(heartRate).size(), 0u);
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(true)}});
    port.changed(kLamp, kDeviceInterface, {{"Connected", boolean(true)}});
    run();
    std::vector<std::shared_ptr<Peripheral>> found =
        manager->retrieveConnectedPeripheralsWithServices(heartRate);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->identifier(), strapId);
    EXPECT_EQ(found[0]->name(), "Strap");
    // Its state is the central's own: it has not connected it.
    EXPECT_EQ(found[0]->state(), kPeripheralDisconnected);
}

TEST_F(BluezCentral, LinksEndWithBluezReasons) {
    ready();
    std::shared_ptr<Peripheral> p = strap();
    manager->connectPeripheral(p);
    EXPECT_EQ(p->state(), kPeripheralConnecting);
    port.answer("Connect");
    EXPECT_EQ(run(), std::vector<std::string>{"connected 8241 state 2"});
    port.disconnected(kStrap, "org.bluez.Reason.Remote");
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(false)}});
    EXPECT_EQ(run(), std::vector<std::string>{"disconnected 8241 cb7 state 0"});

    // Connected before the reply: one report.
    manager->connectPeripheral(p);
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(true)}});
    port.answer("Connect");
    port.disconnected(kStrap, "org.bluez.Reason.Timeout");
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(false)}});
    EXPECT_EQ(run(), (std::vector<std::string>{"connected 8241 state 2",
                                               "disconnected 8241 cb6 state 0"}));

    // Asked for: no error, whatever BlueZ says about it.
    manager->connectPeripheral(p);
    port.answer("Connect");
    manager->cancelPeripheralConnection(p);
    port.disconnected(kStrap, "org.bluez.Reason.Local");
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(false)}});
    port.answer("Disconnect");
    EXPECT_EQ(run(),
              (std::vector<std::string>{"connected 8241 state 2", "disconnected 8241 ok state 0"}));

    manager->connectPeripheral(p);
    port.answer("Connect", failure("org.bluez.Error.Failed", "le-connection-abort-by-local"));
    EXPECT_EQ(run(), std::vector<std::string>{"failed 8241 cb0"});
    // Asked twice: BlueZ refuses the second at once; the first attempt decides.
    manager->connectPeripheral(p);
    manager->connectPeripheral(p);
    port.answer("Connect", failure("org.bluez.Error.InProgress", "In Progress"), true);
    EXPECT_EQ(run(), std::vector<std::string>{});
    port.answer("Connect", failure("org.bluez.Error.AlreadyConnected", "Already Connected"));
    EXPECT_EQ(run(), std::vector<std::string>{"connected 8241 state 2"});
    // BlueZ had lost the link already: the Disconnect's error answer ends it.
    manager->cancelPeripheralConnection(p);
    port.answer("Disconnect", failure("org.bluez.Error.NotConnected", "Not Connected"));
    EXPECT_EQ(run(), std::vector<std::string>{"disconnected 8241 ok state 0"});
}

// A connect that went with the old bus connection counts for nothing after the reload: the next
// attempt's failure is reported.
TEST_F(BluezCentral, ARequestLostWithTheBusDoesNotHoldBackTheNextAttempt) {
    ready();
    std::shared_ptr<Peripheral> p = strap();
    manager->connectPeripheral(p);
    port.calls.clear();  // lost with the connection
    port.status(BusStatus::Unavailable);
    run();
    ready();
    p = strap();
    manager->connectPeripheral(p);
    port.answer("Connect", failure("org.bluez.Error.Failed", "le-connection-abort-by-local"));
    EXPECT_EQ(run(), std::vector<std::string>{"failed 8241 cb0"});
}

TEST_F(BluezCentral, ALocalLinkEndGivesWayToTheAdapterSwitchingOff) {
    ready();
    std::shared_ptr<Peripheral> p = connected();
    // The kernel closes the links first, then the adapter reports Powered false.
    port.disconnected(kStrap, "org.bluez.Reason.Local");
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(false)}});
    EXPECT_EQ(run(), std::vector<std::string>{});
    EXPECT_EQ(p->state(), kPeripheralDisconnected);
    port.changed(kAdapter, kAdapterInterface, {{"Powered", boolean(false)}});
    EXPECT_EQ(run(), std::vector<std::string>{"state 4"});
    manual::advance(1);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"disconnected 8241 ok state 0"});

    // Another program's disconnection, told after the hold, as a local one.
    port.changed(kAdapter, kAdapterInterface, {{"Powered", boolean(true)}});
    EXPECT_EQ(run(), std::vector<std::string>{"state 5"});
    manager->connectPeripheral(p);
    port.answer("Connect");
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(false)}});
    EXPECT_EQ(run(), std::vector<std::string>{"connected 8241 state 2"});
    manual::advance(0.4);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{});
    manual::advance(0.2);
    // No reason from BlueZ: the peripheral's own doing.
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"disconnected 8241 cb7 state 0"});
}

TEST_F(BluezCentral, DiscoveryWaitsForResolvedServicesAndKeepsHandleOrder) {
    ready();
    const std::string hr = std::string(kStrap) + "/service0010";
    const std::string battery = std::string(kStrap) + "/service000a";
    port.added(service(hr, "0000180d-0000-1000-8000-00805f9b34fb"));
    port.added(service(battery, "0000180f-0000-1000-8000-00805f9b34fb"));
    port.added(characteristic(hr + "/char0014", "00002a38-0000-1000-8000-00805f9b34fb", {"read"}));
    port.added(
        characteristic(hr + "/char0011", "00002a37-0000-1000-8000-00805f9b34fb", {"notify"}));
    std::shared_ptr<Peripheral> p = connected();
    recorder->take();
    p->discoverServices();
    EXPECT_EQ(run(), std::vector<std::string>{});
    port.changed(kStrap, kDeviceInterface, {{"ServicesResolved", boolean(true)}});
    EXPECT_EQ(run(), std::vector<std::string>{"services ok 180F 180D"});
    p->discoverCharacteristics(p->services()[1]);
    EXPECT_EQ(run(), std::vector<std::string>{"characteristics 180D ok 2A37 2A38"});
    EXPECT_EQ(p->services()[1]->characteristics()[0]->properties(), kPropertyNotify);
    port.removed(battery, kServiceInterface);
    EXPECT_EQ(run(), std::vector<std::string>{});
    EXPECT_EQ(p->services().size(), 1u);
    manual::advance(1);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"modified 180F"});
    // Services that go with the link (BlueZ removes them first) are no change to report.
    port.removed(hr, kServiceInterface);
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(false)}});
    manual::advance(1);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"disconnected 8241 cb7 state 0"});
}

// bluetoothd exports an unbonded device's services on each connection, after Connected and
// before ServicesResolved: that is the table, not a change of it. A service new after the
// table was handed out is one.
TEST_F(BluezCentral, ServicesExportedOnConnectionAreNoChange) {
    ready();
    std::shared_ptr<Peripheral> p = connected();
    recorder->take();
    const std::string hr = std::string(kStrap) + "/service0010";
    port.added(service(hr, "0000180d-0000-1000-8000-00805f9b34fb"));
    port.added(
        characteristic(hr + "/char0011", "00002a37-0000-1000-8000-00805f9b34fb", {"notify"}));
    p->discoverServices();
    port.changed(kStrap, kDeviceInterface, {{"ServicesResolved", boolean(true)}});
    EXPECT_EQ(run(), std::vector<std::string>{"services ok 180D"});
    manual::advance(1);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{});

    port.added(
        service(std::string(kStrap) + "/service0020", "0000180f-0000-1000-8000-00805f9b34fb"));
    manual::advance(1);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{"modified"});
    // Discovered again before the hold ends: the new table holds it.
    port.added(
        service(std::string(kStrap) + "/service0030", "00001826-0000-1000-8000-00805f9b34fb"));
    p->discoverServices();
    EXPECT_EQ(run(), std::vector<std::string>{"services ok 180D 180F 1826"});
    manual::advance(1);
    EXPECT_EQ(recorder->take(), std::vector<std::string>{});
}

TEST_F(BluezCentral, AReadIsOneValueUpdateEvenWhenBluezAnnouncesItAsAChange) {
    ready();
    const std::string battery = std::string(kStrap) + "/service000a";
    const std::string level = battery + "/char000b";
    port.added(service(battery, "0000180f-0000-1000-8000-00805f9b34fb"));
    port.added(characteristic(level, "00002a19-0000-1000-8000-00805f9b34fb", {"read", "notify"}));
    std::shared_ptr<Peripheral> p = connected();
    std::shared_ptr<Characteristic> c = firstCharacteristic(p);

    // Another program subscribed: BlueZ's Notifying is shared, this process asked nothing.
    port.changed(level, kCharacteristicInterface, {{"Notifying", boolean(true)}});
    port.changed(level, kCharacteristicInterface, {{"Value", bytes({4})}});
    EXPECT_EQ(run(), std::vector<std::string>{});

    // Not subscribed: only the read's own answer counts.
    p->readValue(c);
    port.changed(level, kCharacteristicInterface, {{"Value", bytes({3})}});
    port.answer("ReadValue", Reply{true, "", "", Bytes{3}});
    EXPECT_EQ(run(), std::vector<std::string>{"value 2A19 ok 03"});

    p->setNotifyValue(true, c);
    port.answer("StartNotify");
    port.changed(level, kCharacteristicInterface, {{"Value", bytes({5})}});
    EXPECT_EQ(run(), (std::vector<std::string>{"subscription 2A19: notifications through "
                                               "StartNotify (BlueZ offers no AcquireNotify here)",
                                               "notifying 2A19 ok", "value 2A19 ok 05"}));
    // Subscribed: a notification during the read comes first, the echo is absorbed.
    p->readValue(c);
    port.changed(level, kCharacteristicInterface, {{"Value", bytes({7})}});
    port.changed(level, kCharacteristicInterface, {{"Value", bytes({9})}});
    EXPECT_EQ(run(), std::vector<std::string>{});
    port.answer("ReadValue", Reply{true, "", "", Bytes{9}});
    EXPECT_EQ(run(), (std::vector<std::string>{"value 2A19 ok 07", "value 2A19 ok 09"}));

    // Two reads out: each echo is its own read's, told once.
    p->readValue(c);
    p->readValue(c);
    port.changed(level, kCharacteristicInterface, {{"Value", bytes({1})}});
    port.answer("ReadValue", Reply{true, "", "", Bytes{1}});
    EXPECT_EQ(run(), std::vector<std::string>{"value 2A19 ok 01"});
    port.changed(level, kCharacteristicInterface, {{"Value", bytes({2})}});
    port.answer("ReadValue", Reply{true, "", "", Bytes{2}});
    EXPECT_EQ(run(), std::vector<std::string>{"value 2A19 ok 02"});

    p->readValue(c);
    port.answer("ReadValue",
                failure("org.bluez.Error.Failed", "Operation failed with ATT error: 0x80"));
    EXPECT_EQ(run(), std::vector<std::string>{"value 2A19 att128 02"});
}

TEST_F(BluezCentral, WritesWithoutResponseWaitWhenBluezHasNotTakenEnough) {
    std::shared_ptr<Peripheral> p;
    std::shared_ptr<Characteristic> c = writableCharacteristic(p);
    int taken = 0;
    while (p->canSendWriteWithoutResponse() && taken < 100) {
        p->writeValue({1}, c, WriteType::WithoutResponse);
        ++taken;
    }
    EXPECT_EQ(taken, 16);
    port.answer("WriteValue");
    run();
    EXPECT_TRUE(p->canSendWriteWithoutResponse());
    EXPECT_EQ(recorder->take(), std::vector<std::string>{});  // never answered to the central

    p->writeValue({2}, c, WriteType::WithResponse);
    while (port.count("WriteValue") > 1) {
        port.answer("WriteValue");
    }
    port.answer("WriteValue", failure("org.bluez.Error.NotPermitted", "Write not permitted"));
    EXPECT_EQ(run(), std::vector<std::string>{"wrote 6E40FEC2-B5A3-F393-E0A9-E50E24DCCA9E att3"});
}

// No attribute is longer than 512 bytes: a longer write never reaches the bus (which would drop
// the connection for a big one) and is refused as a peripheral refuses it, in turn.
TEST_F(BluezCentral, AWriteLongerThanAnyAttributeIsRefusedInTurn) {
    std::shared_ptr<Peripheral> p;
    std::shared_ptr<Characteristic> c = writableCharacteristic(p);
    const std::string wrote = "wrote 6E40FEC2-B5A3-F393-E0A9-E50E24DCCA9E ";

    p->writeValue(Bytes(512, 1), c, WriteType::WithResponse);
    p->writeValue(Bytes(513, 2), c, WriteType::WithResponse);
    p->writeValue(Bytes(70u << 20, 3), c, WriteType::WithoutResponse);
    EXPECT_EQ(port.count("WriteValue"), 1u);
    EXPECT_EQ(run(), std::vector<std::string>{});  // the refusal waits for the write before it
    port.answer("WriteValue");
    EXPECT_EQ(run(), (std::vector<std::string>{wrote + "ok", wrote + "att13"}));
    p->writeValue(Bytes(600, 4), c, WriteType::WithResponse);
    EXPECT_EQ(run(), std::vector<std::string>{wrote + "att13"});
    EXPECT_EQ(port.count("WriteValue"), 0u);
    EXPECT_TRUE(p->canSendWriteWithoutResponse());
}

TEST_F(BluezCentral, NotificationsComeThroughASocketWhereBluezOffersOne) {
    ready();
    std::shared_ptr<Characteristic> c = subscribed({"notify"}, true);
    EXPECT_EQ(run(), std::vector<std::string>{});
    EXPECT_EQ(port.acquired, std::vector<std::string>{kMeasurement});
    EXPECT_EQ(port.count("StartNotify"), 0u);
    port.acquire();
    port.datagram({1});
    port.datagram({});
    port.datagram({2, 3});
    EXPECT_EQ(run(),
              (std::vector<std::string>{"subscription 2A37: notifications through AcquireNotify",
                                        "notifying 2A37 ok", "value 2A37 ok 01",
                                        "value 2A37 ok empty", "value 2A37 ok 0203"}));
    // Posted before the unsubscription, run after it: no longer the script's.
    port.datagram({4});
    strapLink->setNotifyValue(false, c);
    EXPECT_EQ(run(), std::vector<std::string>{"notifying 2A37 ok"});
    EXPECT_EQ(port.released, std::vector<BusPort::StreamId>{1});
    EXPECT_EQ(port.count("StopNotify"), 0u);

    // Withdrawn before BlueZ answered: both requests are answered, the late answer is void.
    strapLink->setNotifyValue(true, c);
    strapLink->setNotifyValue(false, c);
    port.acquire();
    port.datagram({5});
    EXPECT_EQ(run(), (std::vector<std::string>{"notifying 2A37 ok", "notifying 2A37 ok"}));
    EXPECT_EQ(port.released, (std::vector<BusPort::StreamId>{1, 2}));
}

TEST_F(BluezCentral, StartNotifyServesWhereTheSocketCannot) {
    struct Case {
        std::vector<std::string> flags;
        bool acquirable;
        std::optional<Reply> refusal;  // BlueZ's answer to AcquireNotify
        std::string why;
    };
    const Case cases[] = {
        {{"notify", "indicate"}, true, std::nullopt, "indications"},
        {{"indicate"}, false, std::nullopt, "indications"},
        {{"notify"}, false, std::nullopt, "BlueZ offers no AcquireNotify here"},
        {{"notify"},
         true,
         failure("org.bluez.Error.NotPermitted", "Notify acquired"),
         "AcquireNotify: Notify acquired"},
        {{"notify"},
         true,
         failure("org.bluez.Error.NotSupported", ""),
         "AcquireNotify: org.bluez.Error.NotSupported"},
        {{"notify"},
         true,
         failure("org.bluez.Error.InProgress", "In Progress"),
         "AcquireNotify: In Progress"},
        {{"notify"},
         true,
         failure("org.freedesktop.DBus.Error.UnknownMethod", "No such method"),
         "AcquireNotify: No such method"},
        {{"notify"},
         true,
         failure(kUnusableSocketError, "AcquireNotify gave no packet socket"),
         "AcquireNotify: AcquireNotify gave no packet socket"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.why);
        restart();
        std::shared_ptr<Characteristic> c = subscribed(test.flags, test.acquirable);
        run();
        if (test.refusal) {
            port.acquire(*test.refusal);
            run();
        }
        EXPECT_EQ(port.acquired.size(), test.refusal ? 1u : 0u);
        port.answer("StartNotify");
        port.changed(kMeasurement, kCharacteristicInterface, {{"Value", bytes({7})}});
        EXPECT_EQ(run(),
                  (std::vector<std::string>{
                      "subscription 2A37: notifications through StartNotify (" + test.why + ")",
                      "notifying 2A37 ok", "value 2A37 ok 07"}));
        strapLink->setNotifyValue(false, c);
        port.answer("StopNotify");
        EXPECT_EQ(run(), std::vector<std::string>{"notifying 2A37 ok"});
    }
    // Any other failure is the subscription's.
    restart();
    subscribed({"notify"}, true);
    port.acquire(failure("org.bluez.Error.NotConnected", "Not Connected"));
    const Error refused = errorFromBluez("org.bluez.Error.NotConnected", "Not Connected", true);
    EXPECT_EQ(run(), std::vector<std::string>{"notifying 2A37 " + bt::testing::errorTag(&refused)});
    EXPECT_EQ(port.count("StartNotify"), 0u);
}

TEST_F(BluezCentral, ASocketEndsOnItsOwnOrWithItsLink) {
    ready();
    std::shared_ptr<Characteristic> c = subscribed({"notify"}, true);
    port.acquire();
    run();
    port.hangUp();
    port.datagram({1});
    EXPECT_EQ(run(), std::vector<std::string>{"subscription 2A37: notifications through "
                                              "AcquireNotify ended: BlueZ closed the socket"});
    // Nothing is left to stop; subscribing again asks for a new socket.
    strapLink->setNotifyValue(false, c);
    EXPECT_EQ(run(), std::vector<std::string>{"notifying 2A37 ok"});
    EXPECT_EQ(port.count("StopNotify"), 0u);
    strapLink->setNotifyValue(true, c);
    port.acquire();
    port.datagram({2});
    EXPECT_EQ(run(),
              (std::vector<std::string>{"subscription 2A37: notifications through AcquireNotify",
                                        "notifying 2A37 ok", "value 2A37 ok 02"}));
    EXPECT_EQ(port.acquired.size(), 2u);
    // The link's end closes it; what the socket then says counts no more.
    port.disconnected(kStrap, "org.bluez.Reason.Remote");
    port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(false)}});
    port.hangUp();
    port.datagram({3});
    EXPECT_EQ(run(), std::vector<std::string>{"disconnected 8241 cb7 state 0"});
    EXPECT_EQ(port.released, (std::vector<BusPort::StreamId>{1, 2}));
}

// BlueZ closes a link's sockets as the link goes, and the socket may say so before the link's end
// reaches us: once the central asked the link to go, or BlueZ said why it ended, a closed socket
// is part of that end and no diagnostic of its own.
TEST_F(BluezCentral, ASocketClosedAsItsLinkGoesIsPartOfTheLinksEnd) {
    struct Case {
        std::string why;
        bool asked;
        std::string end;
    };
    const Case cases[] = {
        {"the central disconnects", true, "disconnected 8241 ok state 0"},
        {"the peer drops the link", false, "disconnected 8241 cb7 state 0"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.why);
        restart();
        subscribed({"notify"}, true);
        port.acquire();
        run();
        if (test.asked) {
            manager->cancelPeripheralConnection(strapLink);
            port.disconnected(kStrap, "org.bluez.Reason.Local");
        } else {
            port.disconnected(kStrap, "org.bluez.Reason.Remote");
        }
        port.hangUp();
        port.changed(kStrap, kDeviceInterface, {{"Connected", boolean(false)}});
        if (test.asked) {
            port.answer("Disconnect");
        }
        EXPECT_EQ(run(), std::vector<std::string>{test.end});
    }
}

TEST_F(BluezCentral, NothingArrivesAfterRelease) {
    ready();
    std::shared_ptr<Peripheral> p = strap();
    manager->connectPeripheral(p);
    manager.reset();
    EXPECT_TRUE(port.detached);
    port.answer("Connect");
    port.status(BusStatus::ServiceLost);
    EXPECT_EQ(run(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zo::bt::bluez
