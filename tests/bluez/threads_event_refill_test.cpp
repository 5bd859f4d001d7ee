// Events of the bus thread shared with centrals on other threads: the bus thread refills only
// an event every central has let go of, so each central reads every event as it was made, and
// ThreadSanitizer sees the hand-over ordered.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "message_builder.hpp"
#include "object_cache.hpp"
#include "zo/bluetooth/bluez/properties.hpp"
#include "zo/dispatch/queue.hpp"

namespace zo::bt::bluez {
namespace {

using testing::Message;
using testing::Writer;

constexpr const char *kMeasurement = "/org/bluez/hci0/dev_AA_BB_CC_00_00_01/service0010/char0011";
constexpr const char *kProperties = "org.freedesktop.DBus.Properties";

Message notification(std::uint32_t sequence) {
    Message m = Message::signal(kMeasurement, kProperties, "PropertiesChanged");
    Writer w(m);
    w.text(kCharacteristicInterface).open(DBUS_TYPE_ARRAY, "{sv}");
    w.property("Value", "ay", [&] {
        w.bytes({static_cast<std::uint8_t>(sequence), static_cast<std::uint8_t>(sequence >> 8),
                 static_cast<std::uint8_t>(sequence >> 16), 0x5A});
    });
    w.close().open(DBUS_TYPE_ARRAY, "s").close();
    return m;
}

std::uint32_t sequenceOf(const BusEvent &event) {
    const Value *v = findProperty(event.changed, "Value");
    if (v == nullptr || v->bytes.size() != 4) {
        return 0xFFFFFFFF;
    }
    return std::uint32_t{v->bytes[0]} | std::uint32_t{v->bytes[1]} << 8 |
           std::uint32_t{v->bytes[2]} << 16;
}

TEST(ThreadsBluezEventRefill, EveryCentralReadsEveryEventAsItWasMade) {
    const DBusLibrary *dbus = dbusLibrary();
    ASSERT_NE(dbus, nullptr);
    ObjectCache cache;
    Value uuid;
    uuid.kind = Value::Kind::Text;
    uuid.text = "2a37";
    cache.load({{kMeasurement, {{kCharacteristicInterface, {{"UUID", uuid}}}}}});

    std::vector<std::shared_ptr<dispatch::Queue>> centrals;
    for (int i = 0; i < 3; ++i) {
        centrals.push_back(dispatch::makeSerialQueue("central"));
    }
    std::atomic<int> wrong{0};
    std::atomic<int> heard{0};
    constexpr std::uint32_t kEvents = 3000;
    for (std::uint32_t n = 0; n < kEvents; ++n) {
        Message m = notification(n);
        SharedEvent event = cache.apply(*dbus, m.get(), kProperties, "PropertiesChanged");
        ASSERT_TRUE(event);
        for (const auto &queue : centrals) {
            queue->async([event, n, &wrong, &heard] {
                if (sequenceOf(*event) != n) {
                    ++wrong;
                }
                ++heard;
            });
        }
    }
    for (const auto &queue : centrals) {
        queue->sync([] {});
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(heard.load(), static_cast<int>(kEvents * centrals.size()));
}

}  // namespace
}  // namespace zo::bt::bluez
