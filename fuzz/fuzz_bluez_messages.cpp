// BlueZ's signals with properties of any name, type and nesting (wrong types, huge arrays,
// variants in variants, any text), and any bytes as a whole message: reading never fails, no
// value exceeds the reader's limits, a well-formed property after all the bad ones is still
// read, and the typed views only ever hold values in their ranges. PropertiesChanged read into
// storage every earlier input left behind is what it reads afresh.
#include <dbus/dbus.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "change_difference.hpp"
#include "fuzz_support.hpp"
#include "message_builder.hpp"
#include "zo/bluetooth/bluez/message_reader.hpp"
#include "zo/bluetooth/bluez/properties.hpp"

namespace {

using zo::bt::bluez::Value;
using zo::bt::bluez::testing::Message;
using zo::bt::bluez::testing::Writer;
namespace bz = zo::bt::bluez;

// A value to send, with what its variant's signature needs.
struct Node {
    char code = 'b';      // a basic type code, or 'a' (array), 'v' (variant), 'r' (struct)
    std::string element;  // arrays: "y", "s", "{sv}", "{qv}" or "v"
    std::uint64_t number = 0;
    double real = 0;
    std::string text;
    std::vector<std::uint8_t> bytes;
    std::vector<Node> kids;         // array items, dict values, the variant's value, struct fields
    std::vector<std::string> keys;  // "{sv}" keys
    std::vector<std::uint16_t> companies;  // "{qv}" keys
};

std::string signature(const Node &n) {
    if (n.code == 'a') {
        return "a" + n.element;
    }
    if (n.code == 'r') {
        std::string s = "(";
        for (const Node &k : n.kids) {
            s += signature(k);
        }
        return s + ")";
    }
    return std::string(1, n.code);
}

// Printable ASCII: libdbus takes only valid UTF-8, and stops the process otherwise.
std::string text(FuzzedDataProvider &in, std::size_t most) {
    std::string raw = in.ConsumeRandomLengthString(most);
    for (char &c : raw) {
        c = static_cast<char>(0x20 + (static_cast<unsigned char>(c) % 0x5F));
    }
    return raw;
}

const char *const kNames[] = {
    "RSSI",    "Name",    "Alias",     "ManufacturerData", "ServiceData", "UUIDs", "TxPower",
    "Address", "Adapter", "Connected", "ServicesResolved", "Powered",     "UUID",  "Device",
    "Service", "Flags",   "Value",     "Notifying"};

std::string name(FuzzedDataProvider &in) {
    if (in.ConsumeBool()) {
        return kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    }
    return text(in, 12);
}

Node generate(FuzzedDataProvider &in, int depth);

// Deeper than this, only basic values are made.
constexpr int kPlainDepth = 13;

void fillArray(FuzzedDataProvider &in, Node &n, int depth) {
    static const char *const kElements[] = {"y", "s", "{sv}", "{qv}", "v"};
    n.element = kElements[in.ConsumeIntegralInRange<std::size_t>(0, 4)];
    // Sometimes far past what the reader takes, from a few input bytes: near the top, with
    // plain entries, so that one input stays small in memory.
    const bool huge = depth <= 2 && in.ConsumeIntegralInRange<int>(0, 15) == 0;
    const std::size_t count =
        huge ? in.ConsumeIntegralInRange<std::size_t>(bz::kMaxItems - 2, bz::kMaxItems + 2)
             : in.ConsumeIntegralInRange<std::size_t>(0, 6);
    const int inner = huge ? kPlainDepth : depth + 1;
    if (n.element == std::string("y")) {
        const std::size_t length =
            huge ? in.ConsumeIntegralInRange<std::size_t>(bz::kMaxBytes - 1, bz::kMaxBytes + 1)
                 : in.ConsumeIntegralInRange<std::size_t>(0, 40);
        n.bytes.assign(length, in.ConsumeIntegral<std::uint8_t>());
        return;
    }
    for (std::size_t i = 0; i < (huge ? 1 : count) && in.remaining_bytes() > 0; ++i) {
        if (n.element == std::string("s")) {
            n.keys.push_back(in.ConsumeBool() ? "0000180d-0000-1000-8000-00805f9b34fb"
                                              : text(in, 40));
        } else if (n.element == std::string("{sv}")) {
            n.keys.push_back(in.ConsumeBool() ? "00001826-0000-1000-8000-00805f9b34fb"
                                              : text(in, 40));
            n.kids.push_back(generate(in, inner));
        } else if (n.element == std::string("{qv}")) {
            n.companies.push_back(in.ConsumeIntegral<std::uint16_t>());
            n.kids.push_back(generate(in, inner));
        } else {
            n.kids.push_back(generate(in, inner));
        }
    }
    if (huge) {
        // The same entry again, cheaply, until the count is reached.
        while (n.keys.size() < count && !n.keys.empty()) {
            n.keys.push_back(n.keys.front());
        }
        while (n.kids.size() < count && !n.kids.empty()) {
            n.kids.push_back(n.kids.front());
        }
        while (n.companies.size() < n.kids.size() && !n.companies.empty()) {
            n.companies.push_back(n.companies.front());
        }
    }
}

Node generate(FuzzedDataProvider &in, int depth) {
    static const char kBasic[] = {'b', 'y', 'n', 'q', 'i', 'u', 'x', 't', 'd', 's', 'o', 'g'};
    Node n;
    const int choice = in.ConsumeIntegralInRange<int>(0, depth >= kPlainDepth ? 11 : 14);
    if (choice < 12) {
        n.code = kBasic[choice];
        n.number = in.ConsumeIntegral<std::uint64_t>();
        n.real = in.ConsumeFloatingPoint<double>();
        if (n.code == 's') {
            n.text = text(in, 30);
        } else if (n.code == 'o') {
            n.text = "/org/bluez/" + std::to_string(n.number % 1000);
        } else if (n.code == 'g') {
            n.text = "a{sv}";
        }
        return n;
    }
    if (choice == 12) {
        n.code = 'a';
        fillArray(in, n, depth);
    } else if (choice == 13) {
        n.code = 'v';
        n.kids.push_back(generate(in, depth + 1));
    } else {
        n.code = 'r';
        n.kids.push_back(generate(in, depth + 1));
        n.kids.push_back(generate(in, depth + 1));
        // Structs of structs double their signature at each level; past the 255 characters
        // one signature may have, libdbus refuses to write it (and stops the process).
        if (signature(n).size() > DBUS_MAXIMUM_SIGNATURE_LENGTH) {
            n.kids.clear();
            n.code = 'b';
        }
    }
    return n;
}

void write(Writer &w, const Node &n) {
    switch (n.code) {
        case 'b':
            w.boolean((n.number & 1) != 0);
            break;
        case 'y':
            w.basic<std::uint8_t>(DBUS_TYPE_BYTE, static_cast<std::uint8_t>(n.number));
            break;
        case 'n':
            w.basic<std::int16_t>(DBUS_TYPE_INT16, static_cast<std::int16_t>(n.number));
            break;
        case 'q':
            w.basic<std::uint16_t>(DBUS_TYPE_UINT16, static_cast<std::uint16_t>(n.number));
            break;
        case 'i':
            w.basic<std::int32_t>(DBUS_TYPE_INT32, static_cast<std::int32_t>(n.number));
            break;
        case 'u':
            w.basic<std::uint32_t>(DBUS_TYPE_UINT32, static_cast<std::uint32_t>(n.number));
            break;
        case 'x':
            w.basic<std::int64_t>(DBUS_TYPE_INT64, static_cast<std::int64_t>(n.number));
            break;
        case 't':
            w.basic<std::uint64_t>(DBUS_TYPE_UINT64, n.number);
            break;
        case 'd':
            w.basic<double>(DBUS_TYPE_DOUBLE, n.real);
            break;
        case 's':
            w.text(n.text.c_str());
            break;
        case 'o':
            w.text(n.text.c_str(), DBUS_TYPE_OBJECT_PATH);
            break;
        case 'g':
            w.text(n.text.c_str(), DBUS_TYPE_SIGNATURE);
            break;
        case 'v':
            w.open(DBUS_TYPE_VARIANT, signature(n.kids.front()).c_str());
            write(w, n.kids.front());
            w.close();
            break;
        case 'r':
            w.open(DBUS_TYPE_STRUCT, nullptr);
            for (const Node &k : n.kids) {
                write(w, k);
            }
            w.close();
            break;
        default:  // 'a'
            if (n.element == "y") {
                w.bytes(n.bytes);
                break;
            }
            w.open(DBUS_TYPE_ARRAY, n.element.c_str());
            for (std::size_t i = 0; i < n.kids.size() || i < n.keys.size(); ++i) {
                if (n.element == "s") {
                    w.text(n.keys[i].c_str());
                } else if (n.element == "v") {
                    w.open(DBUS_TYPE_VARIANT, signature(n.kids[i]).c_str());
                    write(w, n.kids[i]);
                    w.close();
                } else {
                    w.open(DBUS_TYPE_DICT_ENTRY, nullptr);
                    if (n.element == "{sv}") {
                        w.text(n.keys[i].c_str());
                    } else {
                        w.basic<std::uint16_t>(DBUS_TYPE_UINT16, n.companies[i]);
                    }
                    w.open(DBUS_TYPE_VARIANT, signature(n.kids[i]).c_str());
                    write(w, n.kids[i]);
                    w.close().close();
                }
            }
            w.close();
            break;
    }
}

void checkViews(const bz::PropertyMap &changed, const std::vector<std::string> &invalidated) {
    bz::DeviceInfo device;
    bz::applyDevice(device, changed, invalidated);
    if (device.rssi) {
        ZO_FUZZ_CHECK(*device.rssi >= -32768 && *device.rssi <= 32767);
    }
    if (device.manufacturerData) {
        ZO_FUZZ_CHECK(device.manufacturerData->size() >= 2);
    }
    zo::bt::AdvertisementData adv = bz::advertisementOf(device);
    ZO_FUZZ_CHECK(!adv.isConnectable);
    bz::CharacteristicInfo characteristic;
    bz::applyCharacteristic(characteristic, changed, invalidated);
    ZO_FUZZ_CHECK((characteristic.properties & ~0xFFu) == 0);
    bz::AdapterInfo adapter;
    bz::applyAdapter(adapter, changed, invalidated);
    bz::ServiceInfo service;
    bz::applyService(service, changed, invalidated);
}

// The reader's limits, on everything it gave.
void checkLimits(const bz::PropertiesChanged &change) {
    for (const auto &entry : change.changed) {
        ZO_FUZZ_CHECK_TEXT(bz::testing::withinLimits(entry.second), entry.first);
    }
    ZO_FUZZ_CHECK(change.invalidated.size() <= bz::kMaxItems);
}

// PropertiesChanged of `message`; then read again into the storage every earlier input left
// behind, as read afresh.
std::optional<bz::PropertiesChanged> readChange(const bz::DBusLibrary &dbus, DBusMessage *message) {
    std::optional<bz::PropertiesChanged> change = bz::readPropertiesChanged(dbus, message);
    static bz::PropertiesChanged scratch;
    ZO_FUZZ_CHECK(bz::readPropertiesChanged(dbus, message, scratch) == change.has_value());
    if (change) {
        const std::string stale = bz::testing::changeDifference(scratch, *change);
        ZO_FUZZ_CHECK_TEXT(stale.empty(), stale);
        checkLimits(*change);
    }
    return change;
}

// Any bytes as one whole message, as a bus would hand them over once libdbus validated them.
void wholeMessage(const bz::DBusLibrary &dbus, const std::string &bytes) {
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *message =
        dbus_message_demarshal(bytes.data(), static_cast<int>(bytes.size()), &error);
    dbus_error_free(&error);
    if (message == nullptr) {
        return;
    }
    const std::optional<bz::PropertiesChanged> change = readChange(dbus, message);
    if (change) {
        checkViews(change->changed, change->invalidated);
    }
    bz::readInterfacesAdded(dbus, message);
    bz::readInterfacesRemoved(dbus, message);
    bz::readManagedObjects(dbus, message);
    bz::readNameOwnerChanged(dbus, message);
    bz::readTexts(dbus, message);
    bz::readBytes(dbus, message);
    dbus_message_unref(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const bz::DBusLibrary *dbus = bz::dbusLibrary();
    ZO_FUZZ_CHECK(dbus != nullptr);
    FuzzedDataProvider in(data, size);
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
        wholeMessage(*dbus, in.ConsumeRemainingBytesAsString());
        return 0;
    }
    Message m = Message::signal("/org/bluez/hci0/dev_AA", "org.freedesktop.DBus.Properties",
                                "PropertiesChanged");
    Writer w(m);
    w.text(in.ConsumeBool() ? bz::kDeviceInterface : bz::kCharacteristicInterface);
    w.open(DBUS_TYPE_ARRAY, "{sv}");
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 24);
    for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        const std::string key = name(in);
        const Node value = generate(in, 1);
        w.open(DBUS_TYPE_DICT_ENTRY, nullptr).text(key.c_str());
        w.open(DBUS_TYPE_VARIANT, signature(value).c_str());
        write(w, value);
        w.close().close();
    }
    // A well-formed property after whatever came before it.
    w.property("ZoSentinel", "i", [&] { w.basic<std::int32_t>(DBUS_TYPE_INT32, 77); });
    w.close().open(DBUS_TYPE_ARRAY, "s");
    const std::size_t invalidated = in.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < invalidated; ++i) {
        w.text(name(in).c_str());
    }
    w.close();

    std::optional<bz::PropertiesChanged> change = readChange(*dbus, m.get());
    ZO_FUZZ_CHECK(change.has_value());
    ZO_FUZZ_CHECK(!change->changed.empty());
    ZO_FUZZ_CHECK(change->changed.back().first == "ZoSentinel");
    ZO_FUZZ_CHECK(change->changed.back().second.kind == Value::Kind::Int &&
                  change->changed.back().second.integer == 77);
    checkViews(change->changed, change->invalidated);
    return 0;
}
