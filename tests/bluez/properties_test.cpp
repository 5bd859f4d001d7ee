// BlueZ's properties as the layer's values: characteristic flags, the advertisement a device
// stands for, its name, and which changes count as an advertisement.
#include "zo/bluetooth/bluez/properties.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "values.hpp"

namespace zo::bt::bluez {
namespace {

using testing::boolean;
using testing::bytes;
using testing::dict;
using testing::integer;
using testing::text;
using testing::unsignedInteger;

TEST(BluezProperties, FlagsBecomeCharacteristicPropertyBits) {
    struct Case {
        std::vector<std::string> flags;
        std::uint32_t bits;
    };
    const Case cases[] = {
        {{}, 0},
        {{"read"}, 0x02},
        {{"write-without-response", "write", "notify"}, 0x04 | 0x08 | 0x10},
        {{"indicate", "broadcast"}, 0x20 | 0x01},
        {{"authenticated-signed-writes", "extended-properties"}, 0x40 | 0x80},
        // Security requirements and names BlueZ may add later carry no property bit.
        {{"encrypt-read", "secure-write", "authorize", "reliable-write", "READ", ""}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(propertiesFromFlags(c.flags), c.bits) << ::testing::PrintToString(c.flags);
    }
}

TEST(BluezProperties, OnlyAdvertisedFieldsMakeAnAdvertisement) {
    DeviceInfo device;
    EXPECT_FALSE(applyDevice(device, {{"Connected", boolean(true)}}));
    EXPECT_TRUE(device.connected);
    EXPECT_FALSE(
        applyDevice(device, {{"ServicesResolved", boolean(true)}, {"Paired", boolean(true)}}));
    EXPECT_TRUE(applyDevice(device, {{"RSSI", integer(-80)}}));
    EXPECT_TRUE(applyDevice(device, {{"TxPower", integer(4)}}));
    // Out of the 16-bit range BlueZ uses: not a reading.
    EXPECT_FALSE(applyDevice(device, {{"RSSI", integer(40000)}}));
    EXPECT_EQ(device.rssi, -80);
    EXPECT_FALSE(applyDevice(device, {}, {"RSSI", "Connected"}));
    EXPECT_FALSE(device.rssi);
    EXPECT_FALSE(device.connected);
}

// Each numeric field at both ends of its range and one past them, as signed and unsigned
// values: inside, the field takes it; outside, it keeps what it had.
TEST(BluezProperties, EachFieldTakesItsWholeRangeAndNothingPastIt) {
    struct Case {
        const char *name;
        Value value;
        bool taken;
        std::optional<std::int32_t> number;  // RSSI, TxPower
        Bytes manufacturer;                  // ManufacturerData, in CoreBluetooth's form
    };
    auto company = [](Value id, Bytes data) { return dict({{std::move(id), bytes(data)}}); };
    const Case cases[] = {
        {"RSSI", integer(-32768), true, -32768, {}},
        {"RSSI", integer(32767), true, 32767, {}},
        {"RSSI", unsignedInteger(0), true, 0, {}},
        {"RSSI", integer(-32769), false, {}, {}},
        {"RSSI", integer(32768), false, {}, {}},
        {"RSSI", unsignedInteger(~0ull), false, {}, {}},
        {"TxPower", integer(-32768), true, -32768, {}},
        {"TxPower", integer(32767), true, 32767, {}},
        {"TxPower", integer(-32769), false, {}, {}},
        {"TxPower", unsignedInteger(32768), false, {}, {}},
        // Company identifiers: 0x0000 to 0xFFFF (the one prototypes use), least significant
        // byte first.
        {"ManufacturerData", company(unsignedInteger(0), {7}), true, {}, {0x00, 0x00, 7}},
        {"ManufacturerData", company(unsignedInteger(0xFFFF), {7}), true, {}, {0xFF, 0xFF, 7}},
        {"ManufacturerData", company(integer(0xFFFF), {}), true, {}, {0xFF, 0xFF}},
        {"ManufacturerData", company(unsignedInteger(0x1234), {}), true, {}, {0x34, 0x12}},
        {"ManufacturerData", company(unsignedInteger(0x10000), {7}), false, {}, {}},
        {"ManufacturerData", company(integer(-1), {7}), false, {}, {}},
        // Past the range, the next entry is taken.
        {"ManufacturerData",
         dict({{unsignedInteger(0x10000), bytes({1})}, {unsignedInteger(0xFFFF), bytes({2})}}),
         true,
         {},
         {0xFF, 0xFF, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value.integer) + "/" +
                     std::to_string(c.value.unsignedInteger));
        DeviceInfo device;
        device.rssi = -1;
        device.txPower = -2;
        device.manufacturerData = Bytes{0xAA, 0xBB};
        const bool manufacturer = std::string(c.name) == "ManufacturerData";
        applyDevice(device, {{c.name, c.value}});
        if (manufacturer) {
            // A dictionary with no usable entry is an advertisement without the field.
            EXPECT_EQ(device.manufacturerData,
                      c.taken ? std::optional<Bytes>(c.manufacturer) : std::nullopt);
        } else {
            const std::optional<std::int32_t> &field =
                std::string(c.name) == "RSSI" ? device.rssi : device.txPower;
            const std::int32_t before = std::string(c.name) == "RSSI" ? -1 : -2;
            EXPECT_EQ(field, c.taken ? c.number : before);
        }
    }
}

TEST(BluezProperties, AdvertisementCarriesWhatTheDeviceAdvertises) {
    DeviceInfo device;
    AdvertisementData none = advertisementOf(device);
    EXPECT_FALSE(none.localName || none.serviceUuids || none.serviceData || none.manufacturerData ||
                 none.isConnectable);

    device.name = "Zo Trainer";
    device.uuids = std::vector<Uuid>{*Uuid::fromString("1826")};
    device.serviceData = std::vector<std::pair<Uuid, Bytes>>{{*Uuid::fromString("1826"), {1}}};
    device.manufacturerData = Bytes{0x69, 0x09, 0x10};
    AdvertisementData adv = advertisementOf(device);
    EXPECT_EQ(adv.localName, "Zo Trainer");
    EXPECT_EQ(adv.serviceUuids->front().string(), "1826");
    EXPECT_EQ(adv.serviceData->front().second, Bytes{1});
    EXPECT_EQ(adv.manufacturerData, (Bytes{0x69, 0x09, 0x10}));
    // BlueZ does not tell whether the advertisement was connectable.
    EXPECT_FALSE(adv.isConnectable);
}

TEST(BluezProperties, PeripheralNameIsTheAliasUnlessItIsTheAddressStandIn) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> alias;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, "AA-BB-CC-00-00-01", std::nullopt},  // BlueZ's stand-in
        {"Strap", "Strap", "Strap"},
        {"Strap", "My strap", "My strap"},  // renamed by the user
        {std::nullopt, "My strap", "My strap"},
        {"AA-BB-CC-00-00-01", "AA-BB-CC-00-00-01", "AA-BB-CC-00-00-01"},  // its real name
    };
    for (const Case &c : cases) {
        DeviceInfo device;
        device.address = "AA:BB:CC:00:00:01";
        device.name = c.name;
        device.alias = c.alias;
        EXPECT_EQ(peripheralName(device), c.expected) << c.alias.value_or("-");
    }
}

TEST(BluezProperties, AFilterMatchesServiceUuidsOrServiceDataKeys) {
    const std::vector<Uuid> wanted = {*Uuid::fromString("180D")};
    DeviceInfo device;
    EXPECT_FALSE(advertisesAny(device, wanted));
    device.uuids = std::vector<Uuid>{*Uuid::fromString("1826")};
    EXPECT_FALSE(advertisesAny(device, wanted));
    device.serviceData = std::vector<std::pair<Uuid, Bytes>>{{*Uuid::fromString("180D"), {}}};
    EXPECT_TRUE(advertisesAny(device, wanted));
    device.serviceData.reset();
    device.uuids->push_back(*Uuid::fromString("0000180D-0000-1000-8000-00805F9B34FB"));
    EXPECT_TRUE(advertisesAny(device, wanted));
}

TEST(BluezProperties, CharacteristicValueChangesAndNotifying) {
    CharacteristicInfo c;
    Value flags;
    flags.kind = Value::Kind::Array;
    flags.items = {text("read"), integer(3), text("notify")};
    EXPECT_FALSE(applyCharacteristic(
        c, {{"UUID", text("00002a37-0000-1000-8000-00805f9b34fb")}, {"Flags", flags}}));
    EXPECT_EQ(c.properties, 0x12u);
    EXPECT_EQ(c.uuid->string(), "2A37");
    EXPECT_TRUE(applyCharacteristic(c, {{"Value", bytes({6, 72})}, {"Notifying", boolean(true)}}));
    EXPECT_EQ(c.value, (Bytes{6, 72}));
    EXPECT_TRUE(c.notifying);
    // A Value of the wrong type is no value change.
    EXPECT_FALSE(applyCharacteristic(c, {{"Value", text("6,72")}}));
    EXPECT_FALSE(applyCharacteristic(c, {}, {"Value", "Notifying"}));
    EXPECT_FALSE(c.value);
    EXPECT_FALSE(c.notifying);
    // NotifyAcquired, whatever its value, says that AcquireNotify is there; of a wrong type it
    // says nothing.
    EXPECT_FALSE(c.acquirable);
    applyCharacteristic(c, {{"NotifyAcquired", text("true")}});
    EXPECT_FALSE(c.acquirable);
    applyCharacteristic(c, {{"NotifyAcquired", boolean(false)}});
    EXPECT_TRUE(c.acquirable);
}

}  // namespace
}  // namespace zo::bt::bluez
