// BlueZ's messages, built with libdbus, read back field by field: what is malformed or too big
// is left out and never costs the fields around it.
#include "zo/bluetooth/bluez/message_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "big_endian_builder.hpp"
#include "message_builder.hpp"
#include "method_arguments.hpp"
#include "test_library.hpp"
#include "zo/bluetooth/bluez/properties.hpp"

namespace zo::bt::bluez {
namespace {

using testing::BigEndian;
using testing::bigEndianPropertiesChanged;
using testing::lib;
using testing::Message;
using testing::Writer;

Message propertiesChanged() {
    return Message::signal("/org/bluez/hci0/dev_AA", "org.freedesktop.DBus.Properties",
                           "PropertiesChanged");
}

TEST(BluezMessageReader, ReadsAnAdvertisementChangeIntoTheDevice) {
    Message m = propertiesChanged();
    Writer w(m);
    w.text(kDeviceInterface).open(DBUS_TYPE_ARRAY, "{sv}");
    w.property("RSSI", "n", [&] { w.basic<std::int16_t>(DBUS_TYPE_INT16, -61); });
    w.property("Name", "s", [&] { w.text("Zo HR Strap"); });
    w.property("ManufacturerData", "a{qv}", [&] {
        w.open(DBUS_TYPE_ARRAY, "{qv}").open(DBUS_TYPE_DICT_ENTRY, nullptr);
        w.basic<std::uint16_t>(DBUS_TYPE_UINT16, 0x0157).open(DBUS_TYPE_VARIANT, "ay");
        w.bytes({1, 2, 3}).close().close().close();
    });
    w.property("UUIDs", "as", [&] {
        w.open(DBUS_TYPE_ARRAY, "s").text("0000180d-0000-1000-8000-00805f9b34fb");
        w.text("not a uuid").close();
    });
    w.close().open(DBUS_TYPE_ARRAY, "s").text("TxPower").close();

    std::optional<PropertiesChanged> change = readPropertiesChanged(lib(), m.get());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->interface, kDeviceInterface);
    EXPECT_EQ(change->invalidated, std::vector<std::string>{"TxPower"});
    DeviceInfo device;
    device.txPower = 4;
    EXPECT_TRUE(applyDevice(device, change->changed, change->invalidated));
    EXPECT_EQ(device.rssi, -61);
    EXPECT_EQ(device.name, "Zo HR Strap");
    // CoreBluetooth's form: the company identifier least significant byte first.
    EXPECT_EQ(device.manufacturerData, (Bytes{0x57, 0x01, 1, 2, 3}));
    ASSERT_TRUE(device.uuids);
    ASSERT_EQ(device.uuids->size(), 1u);
    EXPECT_EQ(device.uuids->front().string(), "180D");
    EXPECT_FALSE(device.txPower);
}

TEST(BluezMessageReader, AWrongTypeCostsOnlyItsOwnField) {
    // As python-dbusmock's template sends them: ManufacturerData as aa{qv}, ServiceData as
    // aa{sv}, and here an RSSI as a string.
    Message m = propertiesChanged();
    Writer w(m);
    w.text(kDeviceInterface).open(DBUS_TYPE_ARRAY, "{sv}");
    w.property("RSSI", "s", [&] { w.text("-50"); });
    w.property("ManufacturerData", "aa{qv}", [&] { w.open(DBUS_TYPE_ARRAY, "a{qv}").close(); });
    w.property("ServiceData", "aa{sv}", [&] { w.open(DBUS_TYPE_ARRAY, "a{sv}").close(); });
    w.property("Alias", "s", [&] { w.text("Trainer"); });
    w.property("Connected", "u", [&] { w.basic<std::uint32_t>(DBUS_TYPE_UINT32, 1); });
    w.close().open(DBUS_TYPE_ARRAY, "s").close();

    std::optional<PropertiesChanged> change = readPropertiesChanged(lib(), m.get());
    ASSERT_TRUE(change);
    DeviceInfo device;
    device.rssi = -70;
    EXPECT_TRUE(applyDevice(device, change->changed, change->invalidated));
    EXPECT_EQ(device.rssi, -70);
    EXPECT_FALSE(device.manufacturerData);
    EXPECT_FALSE(device.serviceData);
    EXPECT_EQ(device.alias, "Trainer");
    EXPECT_FALSE(device.connected);
}

TEST(BluezMessageReader, HugeOrDeepValuesAreLeftOutAndTheRestIsRead) {
    Message m = propertiesChanged();
    Writer w(m);
    w.text(kDeviceInterface).open(DBUS_TYPE_ARRAY, "{sv}");
    w.property("UUIDs", "as", [&] {
        w.open(DBUS_TYPE_ARRAY, "s");
        for (std::size_t i = 0; i <= kMaxItems; ++i) {
            w.text("0000180d-0000-1000-8000-00805f9b34fb");
        }
        w.close();
    });
    w.property("ManufacturerData", "a{qv}", [&] {
        w.open(DBUS_TYPE_ARRAY, "{qv}").open(DBUS_TYPE_DICT_ENTRY, nullptr);
        w.basic<std::uint16_t>(DBUS_TYPE_UINT16, 1).open(DBUS_TYPE_VARIANT, "ay");
        w.bytes(std::vector<std::uint8_t>(kMaxBytes + 1, 7)).close().close().close();
    });
    // A variant in a variant, deeper than any property of BlueZ.
    w.property("Name", "v", [&] {
        for (int i = 0; i < kMaxDepth; ++i) {
            w.open(DBUS_TYPE_VARIANT, "v");
        }
        w.open(DBUS_TYPE_VARIANT, "s").text("deep");
        for (int i = 0; i <= kMaxDepth; ++i) {
            w.close();
        }
    });
    w.property("RSSI", "n", [&] { w.basic<std::int16_t>(DBUS_TYPE_INT16, -40); });
    w.close().open(DBUS_TYPE_ARRAY, "s").close();

    std::optional<PropertiesChanged> change = readPropertiesChanged(lib(), m.get());
    ASSERT_TRUE(change);
    DeviceInfo device;
    applyDevice(device, change->changed, change->invalidated);
    EXPECT_FALSE(device.uuids);
    EXPECT_FALSE(device.manufacturerData);
    EXPECT_FALSE(device.name);
    EXPECT_EQ(device.rssi, -40);
}

TEST(BluezMessageReader, MessagesWithoutTheirLeadingArgumentsAreRefused) {
    Message pc = propertiesChanged();
    Writer(pc).basic<std::int32_t>(DBUS_TYPE_INT32, 5);
    EXPECT_FALSE(readPropertiesChanged(lib(), pc.get()));

    Message added = Message::signal("/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded");
    Writer(added).text("/org/bluez/hci0", DBUS_TYPE_OBJECT_PATH).text("not a dictionary");
    EXPECT_FALSE(readInterfacesAdded(lib(), added.get()));

    Message empty = Message::signal("/", "org.freedesktop.DBus", "NameOwnerChanged");
    EXPECT_FALSE(readNameOwnerChanged(lib(), empty.get()));
    EXPECT_FALSE(readBytes(lib(), empty.get()));
}

TEST(BluezMessageReader, ReadsAMessageInTheOtherByteOrder) {
    BigEndian body;
    body.text(kCharacteristicInterface);
    body.array(8, [&] {
        body.pad(8);
        body.text("RSSI");
        body.signature("n");
        body.u16(static_cast<std::uint16_t>(-61));
        body.pad(8);
        body.text("Value");
        body.signature("ay");
        body.array(1, [&] { body.bytes.insert(body.bytes.end(), {1, 2, 3}); });
        body.pad(8);
        body.text("Connected");
        body.signature("b");
        body.u32(1);
        body.pad(8);
        body.text("Seen");
        body.signature("t");
        body.pad(8);
        body.bytes.insert(body.bytes.end(), {0, 0, 0, 0, 0, 0, 1, 2});
    });
    body.array(4, [&] { body.text("Name"); });

    Message message =
        bigEndianPropertiesChanged(body, "/org/bluez/hci0/dev_AA/service0010/char0011");
    ASSERT_NE(message.get(), nullptr);
    std::optional<PropertiesChanged> change = readPropertiesChanged(lib(), message.get());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->interface, kCharacteristicInterface);
    EXPECT_EQ(change->invalidated, std::vector<std::string>{"Name"});
    ASSERT_EQ(change->changed.size(), 4u);
    EXPECT_EQ(change->changed[0].first, "RSSI");
    EXPECT_EQ(change->changed[0].second.kind, Value::Kind::Int);
    EXPECT_EQ(change->changed[0].second.integer, -61);
    EXPECT_EQ(change->changed[1].second.kind, Value::Kind::Bytes);
    EXPECT_EQ(change->changed[1].second.bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(change->changed[2].second.kind, Value::Kind::Bool);
    EXPECT_TRUE(change->changed[2].second.boolean);
    EXPECT_EQ(change->changed[3].first, "Seen");
    EXPECT_EQ(change->changed[3].second.kind, Value::Kind::UInt);
    EXPECT_EQ(change->changed[3].second.unsignedInteger, 0x0102u);
}

TEST(BluezMessageReader, ManagedObjectsKeepEveryWellFormedObject) {
    Message m = Message::call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    Writer w(m);
    w.open(DBUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    w.open(DBUS_TYPE_DICT_ENTRY, nullptr).text("/org/bluez/hci0", DBUS_TYPE_OBJECT_PATH);
    w.open(DBUS_TYPE_ARRAY, "{sa{sv}}").open(DBUS_TYPE_DICT_ENTRY, nullptr).text(kAdapterInterface);
    w.open(DBUS_TYPE_ARRAY, "{sv}");
    w.property("Powered", "b", [&] { w.boolean(true); });
    w.property("Address", "s", [&] { w.text("00:01:02:03:04:05"); });
    w.close().close().close().close();
    w.open(DBUS_TYPE_DICT_ENTRY, nullptr).text("/org/bluez/hci0/dev_X", DBUS_TYPE_OBJECT_PATH);
    w.open(DBUS_TYPE_ARRAY, "{sa{sv}}").close().close();
    w.close();

    std::optional<std::vector<ObjectProperties>> objects = readManagedObjects(lib(), m.get());
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->size(), 2u);
    ASSERT_EQ((*objects)[0].interfaces.size(), 1u);
    AdapterInfo adapter;
    applyAdapter(adapter, (*objects)[0].interfaces[0].properties);
    EXPECT_TRUE(adapter.powered);
    EXPECT_EQ(adapter.address, "00:01:02:03:04:05");
    EXPECT_TRUE((*objects)[1].interfaces.empty());
}

// Object paths name method calls later, and libdbus stops the process on a malformed one: a
// text of another type in a path's place is refused, never taken for a path.
TEST(BluezMessageReader, ObjectPathsAreTakenOnlyFromObjectPathValues) {
    Message m = Message::call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    Writer w(m);
    w.open(DBUS_TYPE_ARRAY, "{sa{sa{sv}}}");
    w.open(DBUS_TYPE_DICT_ENTRY, nullptr).text("/org/bluez/hci0 not a path");
    w.open(DBUS_TYPE_ARRAY, "{sa{sv}}").open(DBUS_TYPE_DICT_ENTRY, nullptr).text(kAdapterInterface);
    w.open(DBUS_TYPE_ARRAY, "{sv}").close().close().close().close();
    w.close();
    std::optional<std::vector<ObjectProperties>> objects = readManagedObjects(lib(), m.get());
    ASSERT_TRUE(objects);
    EXPECT_TRUE(objects->empty());

    for (int type : {DBUS_TYPE_STRING, DBUS_TYPE_SIGNATURE}) {
        Message added =
            Message::signal("/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded");
        Writer(added).text("s", type).open(DBUS_TYPE_ARRAY, "{sa{sv}}").close();
        EXPECT_FALSE(readInterfacesAdded(lib(), added.get())) << type;
        Message removed =
            Message::signal("/", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved");
        Writer(removed).text("s", type).open(DBUS_TYPE_ARRAY, "s").close();
        EXPECT_FALSE(readInterfacesRemoved(lib(), removed.get())) << type;
    }
}

// A GetManagedObjects reply is decoded only as far as the backend reads it, and within a bound
// for the whole message: what is past it is left out, value by value, and the budget tells.
TEST(BluezMessageReader, ObjectsKeepOnlyWhatIsReadAndStayWithinTheBound) {
    Message m = Message::call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    Writer w(m);
    w.open(DBUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    for (const char *path : {"/org/bluez/hci0/dev_1", "/org/bluez/hci0/dev_2"}) {
        w.open(DBUS_TYPE_DICT_ENTRY, nullptr).text(path, DBUS_TYPE_OBJECT_PATH);
        w.open(DBUS_TYPE_ARRAY, "{sa{sv}}");
        w.open(DBUS_TYPE_DICT_ENTRY, nullptr).text("org.bluez.MediaControl1");
        w.open(DBUS_TYPE_ARRAY, "{sv}");
        w.property("Connected", "b", [&] { w.boolean(true); });
        w.close().close();
        w.open(DBUS_TYPE_DICT_ENTRY, nullptr).text(kDeviceInterface).open(DBUS_TYPE_ARRAY, "{sv}");
        w.property("AdvertisingData", "ay", [&] { w.bytes(std::vector<std::uint8_t>(4000)); });
        w.property("Name", "s", [&] { w.text("Strap"); });
        w.close().close().close().close();
    }
    w.close();

    std::optional<std::vector<ObjectProperties>> all = readManagedObjects(lib(), m.get());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    ASSERT_EQ((*all)[1].interfaces.size(), 1u);
    EXPECT_EQ((*all)[1].interfaces[0].name, kDeviceInterface);
    ASSERT_EQ((*all)[1].interfaces[0].properties.size(), 1u);
    EXPECT_EQ((*all)[1].interfaces[0].properties[0].first, "Name");

    // Room for the first object's values only.
    DecodeBudget budget(900);
    std::optional<std::vector<ObjectProperties>> bounded =
        readManagedObjects(lib(), m.get(), &budget);
    EXPECT_TRUE(budget.exceeded());
    ASSERT_TRUE(bounded);
    ASSERT_GE(bounded->size(), 1u);
    ASSERT_EQ((*bounded)[0].interfaces.size(), 1u);
    EXPECT_EQ((*bounded)[0].interfaces[0].properties.size(), 1u);
    const bool secondHasValues = bounded->size() > 1 && !(*bounded)[1].interfaces.empty() &&
                                 !(*bounded)[1].interfaces[0].properties.empty();
    EXPECT_FALSE(secondHasValues);

    // Bytes only from a reply that is an ay: no other reply is decoded for them.
    EXPECT_FALSE(readBytes(lib(), m.get()));
}

TEST(BluezMessageReader, TextsOwnerChangesAndBytes) {
    Message owner =
        Message::signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged");
    Writer(owner).text("org.bluez").text(":1.4").text("");
    std::optional<NameOwnerChanged> change = readNameOwnerChanged(lib(), owner.get());
    ASSERT_TRUE(change);
    EXPECT_EQ(change->name, "org.bluez");
    EXPECT_EQ(change->oldOwner, ":1.4");
    EXPECT_EQ(change->newOwner, "");

    Message value = Message::call("/c", "org.bluez.GattCharacteristic1", "ReadValue");
    Writer(value).bytes({0, 72});
    EXPECT_EQ(readBytes(lib(), value.get()), (std::vector<std::uint8_t>{0, 72}));
}

}  // namespace
}  // namespace zo::bt::bluez

namespace zo::bt::bluez {
namespace {

Value firstArgument(const Message &m) {
    DBusMessageIter iter;
    dbus_message_iter_init(m.get(), &iter);
    return readValue(lib(), &iter);
}

const Value *find(const Value &dict, const std::string &key) {
    for (const auto &e : dict.entries) {
        if (e.first.text == key) {
            return &e.second;
        }
    }
    return nullptr;
}

// The value under `key`; a missing key fails the test and reads as an empty value.
const Value &entry(const Value &dict, const std::string &key) {
    if (const Value *found = find(dict, key)) {
        return *found;
    }
    ADD_FAILURE() << "no entry " << key;
    static const Value none;
    return none;
}

TEST(BluezMethodArguments, DiscoveryFilterAsksForLeDevicesOfTheServicesAndDuplicates) {
    Message filtered = Message::call("/org/bluez/hci0", kAdapterInterface, "SetDiscoveryFilter");
    DBusMessageIter args;
    dbus_message_iter_init_append(filtered.get(), &args);
    discoveryFilter(std::vector<Uuid>{*Uuid::fromString("180D")}, false)(lib(), &args);
    Value dict = firstArgument(filtered);
    ASSERT_EQ(dict.kind, Value::Kind::Dict);
    EXPECT_EQ(entry(dict, "Transport").text, "le");
    ASSERT_NE(find(dict, "UUIDs"), nullptr);
    ASSERT_EQ(entry(dict, "UUIDs").items.size(), 1u);
    EXPECT_EQ(entry(dict, "UUIDs").items[0].text, "0000180d-0000-1000-8000-00805f9b34fb");
    EXPECT_FALSE(entry(dict, "DuplicateData").boolean);

    Message all = Message::call("/org/bluez/hci0", kAdapterInterface, "SetDiscoveryFilter");
    dbus_message_iter_init_append(all.get(), &args);
    discoveryFilter(std::nullopt, true)(lib(), &args);
    dict = firstArgument(all);
    EXPECT_EQ(find(dict, "UUIDs"), nullptr);
    EXPECT_TRUE(entry(dict, "DuplicateData").boolean);
}

TEST(BluezMethodArguments, WriteValueCarriesTheBytesAndTheWriteType) {
    Message m = Message::call("/c", kCharacteristicInterface, "WriteValue");
    DBusMessageIter args;
    dbus_message_iter_init_append(m.get(), &args);
    writeArguments({1, 2}, "command")(lib(), &args);
    DBusMessageIter iter;
    dbus_message_iter_init(m.get(), &iter);
    EXPECT_EQ(readValue(lib(), &iter).bytes, (Bytes{1, 2}));
    dbus_message_iter_next(&iter);
    EXPECT_EQ(entry(readValue(lib(), &iter), "type").text, "command");
}

}  // namespace
}  // namespace zo::bt::bluez
