// BlueZ's objects kept from its signals, and the events made of them: a change updates the
// cached object and reaches the centrals as it was sent, a characteristic's value is passed on
// but not kept, and an event a central still holds is never refilled by a later one.
#include "object_cache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "message_builder.hpp"
#include "test_library.hpp"
#include "zo/bluetooth/bluez/properties.hpp"

namespace zo::bt::bluez {
namespace {

using testing::lib;
using testing::Message;
using testing::Writer;

constexpr const char *kStrap = "/org/bluez/hci0/dev_AA_BB_CC_00_00_01";
constexpr const char *kMeasurement = "/org/bluez/hci0/dev_AA_BB_CC_00_00_01/service0010/char0011";
constexpr const char *kProperties = "org.freedesktop.DBus.Properties";

Value text(const std::string &t) {
    Value v;
    v.kind = Value::Kind::Text;
    v.text = t;
    return v;
}

Value bytes(std::vector<std::uint8_t> b) {
    Value v;
    v.kind = Value::Kind::Bytes;
    v.bytes = std::move(b);
    return v;
}

ObjectCache strap() {
    ObjectCache cache;
    cache.load({
        {kStrap, {{kDeviceInterface, {{"Address", text("AA:BB:CC:00:00:01")}}}}},
        {kMeasurement,
         {{kCharacteristicInterface, {{"UUID", text("2a37")}, {"Value", bytes({0x16, 0x48})}}}}},
    });
    return cache;
}

Message valueChange(const char *path, const char *interface, std::vector<std::uint8_t> value) {
    Message m = Message::signal(path, kProperties, "PropertiesChanged");
    Writer w(m);
    w.text(interface).open(DBUS_TYPE_ARRAY, "{sv}");
    w.property("Value", "ay", [&] { w.bytes(value); });
    w.close().open(DBUS_TYPE_ARRAY, "s").close();
    return m;
}

Message rssiChange(std::int16_t rssi) {
    Message m = Message::signal(kStrap, kProperties, "PropertiesChanged");
    Writer w(m);
    w.text(kDeviceInterface).open(DBUS_TYPE_ARRAY, "{sv}");
    w.property("RSSI", "n", [&] { w.basic<std::int16_t>(DBUS_TYPE_INT16, rssi); });
    w.close().open(DBUS_TYPE_ARRAY, "s").text("Name").close();
    return m;
}

SharedEvent apply(ObjectCache &cache, const Message &m) {
    return cache.apply(lib(), m.get(), kProperties, "PropertiesChanged");
}

std::vector<std::uint8_t> valueOf(const SharedEvent &event) {
    const Value *v = findProperty(event->changed, "Value");
    return v != nullptr ? v->bytes : std::vector<std::uint8_t>{};
}

const PropertyMap &cached(const ObjectCache &cache, const char *path) {
    return cache.objects().at(path).interfaces.front().properties;
}

TEST(BluezObjectCache, AChangeUpdatesTheObjectAndReachesTheCentralsAsSent) {
    ObjectCache cache = strap();
    SharedEvent rssi = apply(cache, rssiChange(-70));
    ASSERT_TRUE(rssi);
    EXPECT_EQ(rssi->kind, BusEvent::Kind::Changed);
    EXPECT_EQ(rssi->path, kStrap);
    EXPECT_EQ(rssi->interface, kDeviceInterface);
    ASSERT_EQ(rssi->changed.size(), 1u);
    EXPECT_EQ(rssi->changed[0].first, "RSSI");
    EXPECT_EQ(rssi->changed[0].second.integer, -70);
    EXPECT_EQ(rssi->names, std::vector<std::string>{"Name"});
    ASSERT_NE(findProperty(cached(cache, kStrap), "RSSI"), nullptr);
    EXPECT_EQ(findProperty(cached(cache, kStrap), "RSSI")->integer, -70);
    EXPECT_NE(findProperty(cached(cache, kStrap), "Address"), nullptr);

    // A change of another shape after it: nothing of the first is left in the second.
    rssi = {};
    SharedEvent event = apply(cache, valueChange(kMeasurement, kCharacteristicInterface, {7, 8}));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->path, kMeasurement);
    EXPECT_EQ(event->interface, kCharacteristicInterface);
    ASSERT_EQ(event->changed.size(), 1u);
    EXPECT_EQ(valueOf(event), (std::vector<std::uint8_t>{7, 8}));
    EXPECT_EQ(event->changed[0].second.integer, 0);
    EXPECT_TRUE(event->names.empty());
}

TEST(BluezObjectCache, ACharacteristicsValueIsPassedOnButNotKept) {
    ObjectCache cache = strap();  // loaded with a Value
    EXPECT_EQ(findProperty(cached(cache, kMeasurement), "Value"), nullptr);
    ASSERT_TRUE(apply(cache, valueChange(kMeasurement, kCharacteristicInterface, {1, 2})));
    EXPECT_EQ(findProperty(cached(cache, kMeasurement), "Value"), nullptr);
    EXPECT_NE(findProperty(cached(cache, kMeasurement), "UUID"), nullptr);
}

TEST(BluezObjectCache, ChangesAboutNoObjectOfOursMakeNoEvent) {
    ObjectCache cache = strap();
    EXPECT_FALSE(apply(cache, valueChange("/org/bluez/hci0/dev_FF", kDeviceInterface, {1})));
    // The object is known, the interface is not one of its own.
    EXPECT_FALSE(apply(cache, valueChange(kStrap, kServiceInterface, {1})));
    EXPECT_FALSE(findProperty(cache.objects().at(kStrap).interfaces.front().properties, "Value"));
}

TEST(BluezObjectCache, AnEventStillHeldIsNeverRefilled) {
    ObjectCache cache = strap();
    std::vector<SharedEvent> held;
    for (std::uint8_t i = 0; i < 40; ++i) {
        held.push_back(apply(cache, valueChange(kMeasurement, kCharacteristicInterface, {i})));
    }
    for (std::uint8_t i = 0; i < 40; ++i) {
        EXPECT_EQ(valueOf(held[i]), std::vector<std::uint8_t>{i});
    }
    // Let go, they serve again: the next events are some of the same.
    const BusEvent *first = &*held.front();
    held.clear();
    bool reused = false;
    for (std::uint8_t i = 0; i < 20; ++i) {
        SharedEvent again = apply(cache, valueChange(kMeasurement, kCharacteristicInterface, {i}));
        reused = reused || &*again == first;
        EXPECT_EQ(valueOf(again), std::vector<std::uint8_t>{i});
    }
    EXPECT_TRUE(reused);
}

}  // namespace
}  // namespace zo::bt::bluez
