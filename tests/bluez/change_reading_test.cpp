// PropertiesChanged read through libdbus's iterators for a table of messages with every D-Bus
// type, every limit on both sides, wrong types and the other byte order; and read into storage
// that held any other message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "big_endian_builder.hpp"
#include "change_difference.hpp"
#include "message_builder.hpp"
#include "test_library.hpp"
#include "zo/bluetooth/bluez/message_reader.hpp"
#include "zo/bluetooth/bluez/properties.hpp"

namespace zo::bt::bluez {
namespace {

using testing::BigEndian;
using testing::changeDifference;
using testing::lib;
using testing::Message;
using testing::Writer;

constexpr const char *kPath = "/org/bluez/hci0/dev_AA_BB_CC_00_00_01";

// A descriptor to send as h; libdbus duplicates it into each message.
int descriptor() {
    static const int fd = [] {
        int fds[2] = {-1, -1};
        EXPECT_EQ(pipe(fds), 0);
        return fds[0];
    }();
    return fd;
}

template <typename T>
void scalar(Writer &w, const char *key, int type, T value) {
    const char signature[] = {static_cast<char>(type), '\0'};
    w.property(key, signature, [&] { w.basic<T>(type, value); });
}

void fd(Writer &w) {
    w.basic<int>(DBUS_TYPE_UNIX_FD, descriptor());
}

// An array of `element` whose items `fill` writes.
void array(Writer &w, const char *element, const std::function<void()> &fill) {
    w.open(DBUS_TYPE_ARRAY, element);
    fill();
    w.close();
}

// One {key: value} entry of an a{..} whose value `fill` writes.
void entry(Writer &w, const std::function<void()> &key, const std::function<void()> &fill) {
    w.open(DBUS_TYPE_DICT_ENTRY, nullptr);
    key();
    fill();
    w.close();
}

void variant(Writer &w, const char *signature, const std::function<void()> &fill) {
    w.open(DBUS_TYPE_VARIANT, signature);
    fill();
    w.close();
}

void structure(Writer &w, const std::function<void()> &fill) {
    w.open(DBUS_TYPE_STRUCT, nullptr);
    fill();
    w.close();
}

// One of each fixed type but h, as struct members: ybnqiuxtd, every alignment after another.
void fixedMembers(Writer &w, bool b) {
    w.basic<std::uint8_t>(DBUS_TYPE_BYTE, 1).boolean(b);
    w.basic<std::int16_t>(DBUS_TYPE_INT16, -2).basic<std::uint16_t>(DBUS_TYPE_UINT16, 3);
    w.basic<std::int32_t>(DBUS_TYPE_INT32, -4).basic<std::uint32_t>(DBUS_TYPE_UINT32, 5);
    w.basic<std::int64_t>(DBUS_TYPE_INT64, -6).basic<std::uint64_t>(DBUS_TYPE_UINT64, 7);
    w.basic<double>(DBUS_TYPE_DOUBLE, 8.5);
}

using Fill = std::function<void(Writer &)>;

// PropertiesChanged as BlueZ sends it (s, a{sv}, as): the properties `fill` writes.
Message change(const Fill &fill, const std::vector<std::string> &invalidated = {}) {
    Message m = Message::signal(kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    Writer w(m);
    w.text(kDeviceInterface).open(DBUS_TYPE_ARRAY, "{sv}");
    fill(w);
    w.close().open(DBUS_TYPE_ARRAY, "s");
    for (const std::string &name : invalidated) {
        w.text(name.c_str());
    }
    w.close();
    return m;
}

// The same signal with whatever arguments `fill` writes.
Message arguments(const Fill &fill) {
    Message m = Message::signal(kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    Writer w(m);
    fill(w);
    return m;
}

std::vector<std::string> names(const char *prefix, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(prefix + std::to_string(i));
    }
    return out;
}

// `levels` structs around a text: the text sits at depth levels + 2 (the property's variant is
// at 1, its value at 2).
void nestedStructs(Writer &w, const char *key, std::size_t levels) {
    std::string signature = std::string(levels, '(') + "s" + std::string(levels, ')');
    w.property(key, signature.c_str(), [&] {
        for (std::size_t i = 0; i < levels; ++i) {
            w.open(DBUS_TYPE_STRUCT, nullptr);
        }
        w.text("leaf");
        for (std::size_t i = 0; i < levels; ++i) {
            w.close();
        }
    });
}

void nestedVariants(Writer &w, const char *key, std::size_t levels) {
    w.property(key, "v", [&] {
        for (std::size_t i = 1; i < levels; ++i) {
            w.open(DBUS_TYPE_VARIANT, "v");
        }
        variant(w, "s", [&] { w.text("leaf"); });
        for (std::size_t i = 1; i < levels; ++i) {
            w.close();
        }
    });
}

void nestedArrays(Writer &w, const char *key, std::size_t levels, const char *leaf) {
    std::string signature = std::string(levels, 'a') + leaf;
    w.property(key, signature.c_str(), [&] {
        for (std::size_t i = 0; i < levels; ++i) {
            w.open(DBUS_TYPE_ARRAY, signature.c_str() + i + 1);
        }
        if (leaf[0] == 'y') {
            w.basic<std::uint8_t>(DBUS_TYPE_BYTE, 9);
        } else {
            w.text("leaf");
        }
        for (std::size_t i = 0; i < levels; ++i) {
            w.close();
        }
    });
}

// The property `name` of `c`; null when it was left out.
const Value *property(const PropertiesChanged &c, const char *name) {
    return findProperty(c.changed, name);
}

// The innermost value of a chain of single-item arrays.
const Value &innermost(const Value &v) {
    return v.kind == Value::Kind::Array && v.items.size() == 1 ? innermost(v.items[0]) : v;
}

BigEndian bigEndianBody() {
    BigEndian b;
    b.text(kCharacteristicInterface);
    b.array(8, [&] {
        b.property("Y", "y", [&] { b.u8(0xF0); });
        b.property("B", "b", [&] { b.u32(1); });
        b.property("N", "n", [&] { b.u16(0x8001); });
        b.property("Q", "q", [&] { b.u16(0xFEDC); });
        b.property("I", "i", [&] { b.u32(0x80000001); });
        b.property("U", "u", [&] { b.u32(0xFEDCBA98); });
        b.property("X", "x", [&] { b.u64(0x8000000000000001); });
        b.property("T", "t", [&] { b.u64(0x0102030405060708); });
        b.property("D", "d", [&] { b.u64(0xC00921FB54442D18); });  // -pi
        b.property("S", "s", [&] { b.text("Zo HR Strap"); });
        b.property("O", "o", [&] { b.text("/org/bluez/hci0"); });
        b.property("G", "g", [&] { b.signature("a{sv}"); });
        b.property("Value", "ay", [&] {
            b.array(1, [&] {
                b.u8(1);
                b.u8(2);
                b.u8(3);
            });
        });
        b.property("Ax", "ax", [&] {
            b.array(8, [&] {
                b.u64(1);
                b.u64(0xFFFFFFFFFFFFFFFF);
            });
        });
        b.property("EmptyAt", "at", [&] { b.array(8, [] {}); });
        b.property("Structs", "a(nd)", [&] {
            b.array(8, [&] {
                for (std::uint16_t n : {std::uint16_t{7}, std::uint16_t{0xFFFF}}) {
                    b.pad(8);
                    b.u16(n);
                    b.u64(0x3FF0000000000000);
                }
            });
        });
        b.property("ManufacturerData", "a{qv}", [&] {
            b.array(8, [&] {
                b.pad(8);
                b.u16(0x0157);
                b.signature("ay");
                b.array(1, [&] { b.u8(0xAB); });
                // A variant in the variant.
                b.pad(8);
                b.u16(0x004C);
                b.signature("v");
                b.signature("q");
                b.u16(0x1234);
            });
        });
    });
    b.array(4, [&] {
        b.text("Name");
        b.text("Alias");
    });
    return b;
}

struct Case {
    const char *name;
    std::function<Message()> make;
    std::function<void(const std::optional<PropertiesChanged> &)> expect = {};
};

const std::vector<Case> &table() {
    static const std::vector<Case> cases = {
        {"every basic type",
         [] {
             return change([](Writer &w) {
                 scalar<std::uint8_t>(w, "Y", DBUS_TYPE_BYTE, 0xFF);
                 w.property("True", "b", [&] { w.boolean(true); });
                 w.property("False", "b", [&] { w.boolean(false); });
                 scalar<std::int16_t>(w, "N", DBUS_TYPE_INT16, -32768);
                 scalar<std::uint16_t>(w, "Q", DBUS_TYPE_UINT16, 0xFFFF);
                 scalar<std::int32_t>(w, "I", DBUS_TYPE_INT32, -2147483647 - 1);
                 scalar<std::uint32_t>(w, "U", DBUS_TYPE_UINT32, 0xFFFFFFFF);
                 scalar<std::int64_t>(w, "X", DBUS_TYPE_INT64,
                                      std::numeric_limits<std::int64_t>::min());
                 scalar<std::uint64_t>(w, "T", DBUS_TYPE_UINT64,
                                       std::numeric_limits<std::uint64_t>::max());
                 scalar<double>(w, "MinusZero", DBUS_TYPE_DOUBLE, -0.0);
                 scalar<double>(w, "NaN", DBUS_TYPE_DOUBLE, std::nan("7"));
                 scalar<double>(w, "Huge", DBUS_TYPE_DOUBLE, 1e308);
                 w.property("Empty", "s", [&] { w.text(""); });
                 w.property("S", "s", [&] { w.text("Zo HR Strap \xE2\x9C\x93"); });
                 w.property("O", "o", [&] { w.text("/org/bluez/hci0", DBUS_TYPE_OBJECT_PATH); });
                 w.property("G", "g", [&] { w.text("a{sv}", DBUS_TYPE_SIGNATURE); });
                 w.property("EmptyG", "g", [&] { w.text("", DBUS_TYPE_SIGNATURE); });
                 w.property("H", "h", [&] { fd(w); });
                 scalar<std::uint8_t>(w, "AfterH", DBUS_TYPE_BYTE, 1);
             });
         },
         [](const std::optional<PropertiesChanged> &c) {
             ASSERT_TRUE(c);
             // A descriptor is never read, and costs nothing after it.
             EXPECT_EQ(property(*c, "H"), nullptr);
             EXPECT_NE(property(*c, "AfterH"), nullptr);
             EXPECT_EQ(c->changed.size(), 18u);
         }},
        {"arrays of every fixed type",
         [] {
             return change([](Writer &w) {
                 w.property("Ay", "ay", [&] { w.bytes({0, 0xFF}); });
                 w.property("Ab", "ab",
                            [&] { array(w, "b", [&] { w.boolean(true).boolean(false); }); });
                 w.property("An", "an", [&] {
                     array(w, "n", [&] { w.basic<std::int16_t>(DBUS_TYPE_INT16, -1); });
                 });
                 w.property("Aq", "aq", [&] {
                     array(w, "q", [&] { w.basic<std::uint16_t>(DBUS_TYPE_UINT16, 0xFFFF); });
                 });
                 w.property("Ai", "ai", [&] {
                     array(w, "i", [&] {
                         w.basic<std::int32_t>(DBUS_TYPE_INT32, -5)
                             .basic<std::int32_t>(DBUS_TYPE_INT32, 5);
                     });
                 });
                 w.property("Au", "au", [&] {
                     array(w, "u", [&] { w.basic<std::uint32_t>(DBUS_TYPE_UINT32, 7); });
                 });
                 w.property("Ax", "ax", [&] {
                     array(w, "x", [&] {
                         w.basic<std::int64_t>(DBUS_TYPE_INT64,
                                               std::numeric_limits<std::int64_t>::min());
                     });
                 });
                 w.property("At", "at", [&] {
                     array(w, "t", [&] { w.basic<std::uint64_t>(DBUS_TYPE_UINT64, 1); });
                 });
                 w.property("Ad", "ad", [&] {
                     array(w, "d", [&] { w.basic<double>(DBUS_TYPE_DOUBLE, 0.5); });
                 });
                 w.property("Ah", "ah", [&] {
                     array(w, "h", [&] {
                         fd(w);
                         fd(w);
                     });
                 });
             });
         }},
        {"arrays of other types",
         [] {
             return change([](Writer &w) {
                 w.property("As", "as", [&] { array(w, "s", [&] { w.text("a").text(""); }); });
                 w.property("Ao", "ao",
                            [&] { array(w, "o", [&] { w.text("/a", DBUS_TYPE_OBJECT_PATH); }); });
                 w.property("Ag", "ag", [&] {
                     array(w, "g", [&] {
                         w.text("s", DBUS_TYPE_SIGNATURE).text("a{sv}", DBUS_TYPE_SIGNATURE);
                     });
                 });
                 w.property("Av", "av", [&] {
                     array(w, "v", [&] {
                         variant(w, "i", [&] { w.basic<std::int32_t>(DBUS_TYPE_INT32, 1); });
                         variant(w, "h", [&] { fd(w); });
                         variant(w, "s", [&] { w.text("two"); });
                         variant(w, "ay", [&] { w.bytes({3}); });
                     });
                 });
                 w.property("Aas", "aas", [&] {
                     array(w, "as", [&] {
                         array(w, "s", [&] { w.text("x"); });
                         array(w, "s", [] {});
                     });
                 });
                 w.property("Aay", "aay", [&] { array(w, "ay", [&] { w.bytes({1}).bytes({}); }); });
                 w.property("Astruct", "a(ybnqiuxtd)", [&] {
                     array(w, "(ybnqiuxtd)", [&] {
                         for (int i = 0; i < 2; ++i) {
                             structure(w, [&] { fixedMembers(w, i == 0); });
                         }
                     });
                 });
                 w.property("Aa{sv}", "aa{sv}", [&] {
                     array(w, "a{sv}", [&] {
                         array(w, "{sv}", [&] {
                             w.property("Inner", "y",
                                        [&] { w.basic<std::uint8_t>(DBUS_TYPE_BYTE, 2); });
                         });
                     });
                 });
             });
         }},
        {"empty arrays",
         [] {
             return change([](Writer &w) {
                 w.property("Ay", "ay", [&] { w.bytes({}); });
                 for (const char *s : {"ax", "ad", "as", "av", "a(x)", "aay", "a{sv}", "a{tv}"}) {
                     w.property(s, s, [&] { array(w, s + 1, [] {}); });
                 }
                 scalar<std::int32_t>(w, "After", DBUS_TYPE_INT32, 1);
             });
         }},
        {"nothing changed, nothing invalidated", [] { return change([](Writer &) {}); }},
        {"dicts of every basic key",
         [] {
             return change([](Writer &w) {
                 auto dict = [&](const char *key, int keyType, auto keyValue) {
                     const std::string element = std::string("{") + key + "v}";
                     w.property(("a" + element).c_str(), ("a" + element).c_str(), [&] {
                         array(w, element.c_str(), [&] {
                             entry(
                                 w, [&] { w.basic(keyType, keyValue); },
                                 [&] { variant(w, "s", [&] { w.text("value"); }); });
                         });
                     });
                 };
                 dict("y", DBUS_TYPE_BYTE, std::uint8_t{1});
                 dict("b", DBUS_TYPE_BOOLEAN, dbus_bool_t{1});
                 dict("n", DBUS_TYPE_INT16, std::int16_t{-1});
                 dict("q", DBUS_TYPE_UINT16, std::uint16_t{0x0157});
                 dict("i", DBUS_TYPE_INT32, std::int32_t{-1});
                 dict("u", DBUS_TYPE_UINT32, std::uint32_t{1});
                 dict("x", DBUS_TYPE_INT64, std::int64_t{-1});
                 dict("t", DBUS_TYPE_UINT64, std::uint64_t{1});
                 dict("d", DBUS_TYPE_DOUBLE, 2.5);
                 dict("h", DBUS_TYPE_UNIX_FD, descriptor());
                 for (const char *keyType : {"s", "o", "g"}) {
                     const std::string element = std::string("{") + keyType + "s}";
                     w.property(("a" + element).c_str(), ("a" + element).c_str(), [&] {
                         array(w, element.c_str(), [&] {
                             entry(
                                 w, [&] { w.text(keyType[0] == 'g' ? "ay" : "/k", keyType[0]); },
                                 [&] { w.text("v"); });
                         });
                     });
                 }
                 // ManufacturerData as BlueZ sends it, and a dict of dicts.
                 w.property("ManufacturerData", "a{qv}", [&] {
                     array(w, "{qv}", [&] {
                         entry(
                             w, [&] { w.basic<std::uint16_t>(DBUS_TYPE_UINT16, 0x004C); },
                             [&] { variant(w, "ay", [&] {
                                       w.bytes({1, 2});
                                   }); });
                         entry(
                             w, [&] { w.basic<std::uint16_t>(DBUS_TYPE_UINT16, 0x0059); },
                             [&] { variant(w, "h", [&] { fd(w); }); });
                     });
                 });
                 w.property("Nested", "a{sa{sv}}", [&] {
                     array(w, "{sa{sv}}", [&] {
                         entry(
                             w, [&] { w.text("org.bluez.Device1"); },
                             [&] {
                                 array(w, "{sv}", [&] {
                                     w.property("RSSI", "n", [&] {
                                         w.basic<std::int16_t>(DBUS_TYPE_INT16, -40);
                                     });
                                 });
                             });
                     });
                 });
             });
         }},
        {"structs",
         [] {
             return change([](Writer &w) {
                 w.property("Basic", "(ybnqiuxtdsog)", [&] {
                     structure(w, [&] {
                         fixedMembers(w, true);
                         w.text("s").text("/o", DBUS_TYPE_OBJECT_PATH);
                         w.text("g", DBUS_TYPE_SIGNATURE);
                     });
                 });
                 w.property("Nested", "(s(ai)v)", [&] {
                     structure(w, [&] {
                         w.text("outer");
                         structure(w, [&] {
                             array(w, "i", [&] { w.basic<std::int32_t>(DBUS_TYPE_INT32, 9); });
                         });
                         variant(w, "(y)", [&] {
                             structure(w, [&] { w.basic<std::uint8_t>(DBUS_TYPE_BYTE, 4); });
                         });
                     });
                 });
                 // An unreadable member is kept in its place.
                 w.property("WithH", "(ihy)", [&] {
                     structure(w, [&] {
                         w.basic<std::int32_t>(DBUS_TYPE_INT32, 1);
                         fd(w);
                         w.basic<std::uint8_t>(DBUS_TYPE_BYTE, 2);
                     });
                 });
             });
         },
         [](const std::optional<PropertiesChanged> &c) {
             ASSERT_TRUE(c);
             const Value *withH = property(*c, "WithH");
             ASSERT_NE(withH, nullptr);
             ASSERT_EQ(withH->items.size(), 3u);
             EXPECT_FALSE(withH->items[1].valid());
         }},
        {"variants in variants",
         [] {
             return change([](Writer &w) {
                 nestedVariants(w, "Three", 3);
                 w.property("VariantOfArray", "v", [&] {
                     variant(w, "av", [&] {
                         array(w, "v", [&] {
                             variant(w, "v", [&] {
                                 variant(w, "i",
                                         [&] { w.basic<std::int32_t>(DBUS_TYPE_INT32, 3); });
                             });
                         });
                     });
                 });
             });
         }},
        {"65536 bytes and 65537, and a long text",
         [] {
             return change([](Writer &w) {
                 w.property("Fits", "ay",
                            [&] { w.bytes(std::vector<std::uint8_t>(kMaxBytes, 1)); });
                 w.property("TooBig", "ay",
                            [&] { w.bytes(std::vector<std::uint8_t>(kMaxBytes + 1, 2)); });
                 w.property("ManufacturerData", "a{qv}", [&] {
                     array(w, "{qv}", [&] {
                         for (std::size_t size : {kMaxBytes + 1, std::size_t{3}}) {
                             entry(
                                 w, [&] { w.basic<std::uint16_t>(DBUS_TYPE_UINT16, 1); },
                                 [&] {
                                     variant(w, "ay",
                                             [&] { w.bytes(std::vector<std::uint8_t>(size, 3)); });
                                 });
                         }
                     });
                 });
                 const std::string text(100000, 't');
                 w.property("Text", "s", [&] { w.text(text.c_str()); });
             });
         },
         [](const std::optional<PropertiesChanged> &c) {
             ASSERT_TRUE(c);
             ASSERT_NE(property(*c, "Fits"), nullptr);
             EXPECT_EQ(property(*c, "Fits")->bytes.size(), kMaxBytes);
             EXPECT_EQ(property(*c, "TooBig"), nullptr);
             ASSERT_NE(property(*c, "ManufacturerData"), nullptr);
             EXPECT_EQ(property(*c, "ManufacturerData")->entries.size(), 1u);
             ASSERT_NE(property(*c, "Text"), nullptr);
         }},
        {"1024 items and 1025",
         [] {
             return change([](Writer &w) {
                 for (std::size_t count : {kMaxItems, kMaxItems + 1}) {
                     const std::string n = std::to_string(count);
                     w.property(("As" + n).c_str(), "as", [&] {
                         array(w, "s", [&] {
                             for (std::size_t i = 0; i < count; ++i) {
                                 w.text("0000180d-0000-1000-8000-00805f9b34fb");
                             }
                         });
                     });
                     w.property(("Ai" + n).c_str(), "ai", [&] {
                         array(w, "i", [&] {
                             for (std::size_t i = 0; i < count; ++i) {
                                 w.basic<std::int32_t>(DBUS_TYPE_INT32, 1);
                             }
                         });
                     });
                     w.property(("Dict" + n).c_str(), "a{qv}", [&] {
                         array(w, "{qv}", [&] {
                             for (std::size_t i = 0; i < count; ++i) {
                                 entry(
                                     w,
                                     [&] {
                                         w.basic<std::uint16_t>(DBUS_TYPE_UINT16,
                                                                static_cast<std::uint16_t>(i));
                                     },
                                     [&] { variant(w, "ay", [&] { w.bytes({1}); }); });
                             }
                         });
                     });
                 }
                 // 1025 items of which one is unreadable: 1024 are read.
                 w.property("AvWithH", "av", [&] {
                     array(w, "v", [&] {
                         for (std::size_t i = 0; i <= kMaxItems; ++i) {
                             if (i == 5) {
                                 variant(w, "h", [&] { fd(w); });
                             } else {
                                 variant(w, "y", [&] { w.basic<std::uint8_t>(DBUS_TYPE_BYTE, 1); });
                             }
                         }
                     });
                 });
             });
         },
         [](const std::optional<PropertiesChanged> &c) {
             ASSERT_TRUE(c);
             for (const char *kept : {"As1024", "Ai1024", "Dict1024", "AvWithH"}) {
                 ASSERT_NE(property(*c, kept), nullptr) << kept;
                 const Value &v = *property(*c, kept);
                 EXPECT_EQ(v.items.size() + v.entries.size(), kMaxItems) << kept;
             }
             for (const char *left : {"As1025", "Ai1025", "Dict1025"}) {
                 EXPECT_EQ(property(*c, left), nullptr) << left;
             }
         }},
        {"more than 1024 properties",
         [] {
             return change(
                 [](Writer &w) {
                     for (std::size_t i = 0; i < kMaxItems + 80; ++i) {
                         const std::string key = "P" + std::to_string(i);
                         if (i == 3) {
                             w.property(key.c_str(), "h", [&] { fd(w); });
                         } else {
                             scalar<std::uint32_t>(w, key.c_str(), DBUS_TYPE_UINT32,
                                                   static_cast<std::uint32_t>(i));
                         }
                     }
                 },
                 {"Name"});
         },
         [](const std::optional<PropertiesChanged> &c) {
             ASSERT_TRUE(c);
             // The first 1,024 readable ones, and what comes after them.
             ASSERT_EQ(c->changed.size(), kMaxItems);
             EXPECT_EQ(c->changed.back().first, "P1024");
             EXPECT_EQ(c->invalidated, std::vector<std::string>{"Name"});
         }},
        {"depth 8 and 9",
         [] {
             return change([](Writer &w) {
                 nestedStructs(w, "Structs8", 6);
                 nestedStructs(w, "Structs9", 7);
                 nestedVariants(w, "Variants8", 6);
                 nestedVariants(w, "Variants9", 7);
                 nestedArrays(w, "Arrays8", 6, "s");
                 nestedArrays(w, "Arrays9", 7, "s");
                 nestedArrays(w, "ByteArrayAt8", 7, "y");
                 nestedArrays(w, "ByteArrayAt9", 8, "y");
             });
         },
         [](const std::optional<PropertiesChanged> &c) {
             ASSERT_TRUE(c);
             for (const char *name : {"Structs8", "Arrays8", "Variants8"}) {
                 ASSERT_NE(property(*c, name), nullptr) << name;
                 EXPECT_EQ(innermost(*property(*c, name)).text, "leaf") << name;
             }
             ASSERT_NE(property(*c, "ByteArrayAt8"), nullptr);
             EXPECT_EQ(innermost(*property(*c, "ByteArrayAt8")).bytes, Bytes{9});
             // Too deep: a struct keeps the member as Invalid, an array drops the item.
             ASSERT_NE(property(*c, "Structs9"), nullptr);
             EXPECT_FALSE(innermost(*property(*c, "Structs9")).valid());
             EXPECT_EQ(property(*c, "Variants9"), nullptr);
             for (const char *name : {"Arrays9", "ByteArrayAt9"}) {
                 ASSERT_NE(property(*c, name), nullptr) << name;
                 const Value &leafArray = innermost(*property(*c, name));
                 EXPECT_EQ(leafArray.kind, Value::Kind::Array) << name;
                 EXPECT_TRUE(leafArray.items.empty()) << name;
             }
         }},
        {"more than 1024 invalidated",
         [] {
             return change([](Writer &w) { scalar<std::int32_t>(w, "I", DBUS_TYPE_INT32, 1); },
                           names("Gone", kMaxItems + 300));
         },
         [](const std::optional<PropertiesChanged> &c) {
             ASSERT_TRUE(c);
             EXPECT_EQ(c->invalidated, names("Gone", kMaxItems));
         }},
        {"types BlueZ does not send for these names",
         [] {
             return change(
                 [](Writer &w) {
                     w.property("RSSI", "s", [&] { w.text("-50"); });
                     w.property("ManufacturerData", "aa{qv}", [&] { array(w, "a{qv}", [] {}); });
                     w.property("Connected", "u",
                                [&] { w.basic<std::uint32_t>(DBUS_TYPE_UINT32, 1); });
                     w.property("UUIDs", "a(s)", [&] {
                         array(w, "(s)", [&] { structure(w, [&] { w.text("180d"); }); });
                     });
                 },
                 {"", "TxPower"});
         }},
        {"deeper than a bus delivers",
         [] {
             return change([](Writer &w) {
                 scalar<std::int32_t>(w, "Before", DBUS_TYPE_INT32, 1);
                 nestedVariants(w, "Deep", 150);
                 scalar<std::int32_t>(w, "After", DBUS_TYPE_INT32, 2);
             });
         },
         [](const std::optional<PropertiesChanged> &c) {
             ASSERT_TRUE(c);
             EXPECT_NE(property(*c, "After"), nullptr);
         }},
        {"big-endian", [] { return testing::bigEndianPropertiesChanged(bigEndianBody(), kPath); },
         [](const std::optional<PropertiesChanged> &c) {
             ASSERT_TRUE(c);
             ASSERT_NE(property(*c, "T"), nullptr);
             EXPECT_EQ(property(*c, "T")->unsignedInteger, 0x0102030405060708u);
             EXPECT_EQ(c->changed.size(), 17u);
         }},
        // Signatures BlueZ does not send are read through the iterators, as far as they go.
        {"non-text keys",
         [] {
             return arguments([](Writer &w) {
                 w.text(kDeviceInterface);
                 array(w, "{iv}", [&] {
                     entry(
                         w, [&] { w.basic<std::int32_t>(DBUS_TYPE_INT32, 1); },
                         [&] { variant(w, "s", [&] { w.text("x"); }); });
                 });
                 array(w, "s", [&] { w.text("Name"); });
             });
         }},
        {"values outside variants",
         [] {
             return arguments([](Writer &w) {
                 w.text(kDeviceInterface);
                 array(w, "{ss}", [&] {
                     entry(
                         w, [&] { w.text("Name"); }, [&] { w.text("x"); });
                 });
                 array(w, "s", [] {});
             });
         }},
        {"no invalidated list",
         [] {
             return arguments([](Writer &w) {
                 w.text(kDeviceInterface);
                 array(w, "{sv}", [&] { scalar<std::int32_t>(w, "I", DBUS_TYPE_INT32, 1); });
             });
         }},
        {"an argument more",
         [] {
             return arguments([](Writer &w) {
                 w.text(kDeviceInterface);
                 array(w, "{sv}", [&] { scalar<std::int32_t>(w, "I", DBUS_TYPE_INT32, 1); });
                 array(w, "s", [] {});
                 w.basic<std::uint32_t>(DBUS_TYPE_UINT32, 1);
             });
         }},
        {"no interface first",
         [] { return arguments([](Writer &w) { w.basic<std::int32_t>(DBUS_TYPE_INT32, 5); }); },
         [](const std::optional<PropertiesChanged> &c) { EXPECT_FALSE(c); }},
    };
    return cases;
}

// The table's messages, built once.
const std::vector<Message> &messages() {
    static const std::vector<Message> built = [] {
        std::vector<Message> out;
        for (const Case &c : table()) {
            out.push_back(c.make());
        }
        return out;
    }();
    return built;
}

TEST(BluezChangeReading, ReadsEveryMessageOfTheTable) {
    for (std::size_t i = 0; i < table().size(); ++i) {
        const Case &c = table()[i];
        SCOPED_TRACE(c.name);
        const Message &m = messages()[i];
        ASSERT_NE(m.get(), nullptr);
        const std::optional<PropertiesChanged> read = readPropertiesChanged(lib(), m.get());
        if (read) {
            for (const auto &entry : read->changed) {
                EXPECT_TRUE(testing::withinLimits(entry.second)) << entry.first;
            }
        }
        if (c.expect) {
            c.expect(read);
        }
    }
}

// What matters most of reading into reused storage: nothing of an earlier message shows.
TEST(BluezChangeReading, AMessageReadOverAnyOtherReadsAsReadAfresh) {
    std::vector<std::optional<PropertiesChanged>> fresh;
    for (const Message &m : messages()) {
        fresh.push_back(readPropertiesChanged(lib(), m.get()));
    }
    for (std::size_t i = 0; i < messages().size(); ++i) {
        for (std::size_t before = 0; before < messages().size(); ++before) {
            PropertiesChanged into;
            readPropertiesChanged(lib(), messages()[before].get(), into);
            const bool read = readPropertiesChanged(lib(), messages()[i].get(), into);
            ASSERT_EQ(read, fresh[i].has_value()) << table()[i].name;
            if (read) {
                ASSERT_EQ(changeDifference(into, *fresh[i]), "")
                    << table()[i].name << " over " << table()[before].name;
            }
        }
    }
}

}  // namespace
}  // namespace zo::bt::bluez
