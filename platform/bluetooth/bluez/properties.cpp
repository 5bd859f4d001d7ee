// Typed views of BlueZ's properties, read field by field: a wrong type leaves the field as it
// was, so one bad property never costs the others.
#include "zo/bluetooth/bluez/properties.hpp"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>

namespace zo::bt::bluez {
namespace {

bool invalidates(const std::vector<std::string> &invalidated, const char *name) {
    return std::find(invalidated.begin(), invalidated.end(), name) != invalidated.end();
}

std::optional<std::int64_t> integer(const Value &v) {
    if (v.kind == Value::Kind::Int) {
        return v.integer;
    }
    if (v.kind == Value::Kind::UInt &&
        v.unsignedInteger <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(v.unsignedInteger);
    }
    return std::nullopt;
}

std::optional<std::int32_t> int16Range(const Value &v) {
    std::optional<std::int64_t> n = integer(v);
    if (!n || *n < std::numeric_limits<std::int16_t>::min() ||
        *n > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*n);
}

// BlueZ writes every UUID in the long form; the framework gives those on the Base UUID in
// their short form, as the other backends do.
std::optional<Uuid> shortest(const std::string &text) {
    std::optional<Uuid> uuid = Uuid::fromString(text);
    if (!uuid || uuid->width() != 16) {
        return uuid;
    }
    const std::optional<Uuid> base = Uuid::fromString("0000");
    const auto &b = uuid->bytes();
    if (!std::equal(b.begin() + 4, b.end(), base->bytes().begin() + 4)) {
        return uuid;
    }
    static const char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    for (std::size_t i = (b[0] == 0 && b[1] == 0) ? 2 : 0; i < 4; ++i) {
        digits += kDigits[b[i] >> 4];
        digits += kDigits[b[i] & 0x0F];
    }
    return Uuid::fromString(digits);
}

std::optional<std::vector<Uuid>> uuidList(const Value &v) {
    if (v.kind != Value::Kind::Array) {
        return std::nullopt;
    }
    std::vector<Uuid> out;
    for (const Value &item : v.items) {
        if (item.kind == Value::Kind::Text) {
            if (std::optional<Uuid> uuid = shortest(item.text)) {
                out.push_back(*uuid);
            }
        }
    }
    return out;
}

// The first entry of a{qv} with a company identifier and bytes into `out`, reusing its
// storage; none for a dictionary without one.
void manufacturer(const Value &v, std::optional<Bytes> &out) {
    for (const auto &entry : v.entries) {
        std::optional<std::int64_t> company = integer(entry.first);
        if (company && *company >= 0 && *company <= 0xFFFF &&
            entry.second.kind == Value::Kind::Bytes) {
            Bytes &bytes = out ? *out : out.emplace();
            bytes.resize(entry.second.bytes.size() + 2);
            bytes[0] = static_cast<std::uint8_t>(*company & 0xFF);
            bytes[1] = static_cast<std::uint8_t>(*company >> 8);
            std::copy(entry.second.bytes.begin(), entry.second.bytes.end(), bytes.begin() + 2);
            return;
        }
    }
    // An empty dictionary: no manufacturer data in the advertisement.
    out.reset();
}

std::optional<std::vector<std::pair<Uuid, Bytes>>> serviceDataOf(const Value &v) {
    if (v.kind != Value::Kind::Dict) {
        return std::nullopt;
    }
    std::vector<std::pair<Uuid, Bytes>> out;
    for (const auto &entry : v.entries) {
        if (entry.first.kind != Value::Kind::Text || entry.second.kind != Value::Kind::Bytes) {
            continue;
        }
        if (std::optional<Uuid> uuid = shortest(entry.first.text)) {
            out.emplace_back(*uuid, entry.second.bytes);
        }
    }
    return out;
}

std::optional<Uuid> uuidOf(const Value &v) {
    return v.kind == Value::Kind::Text ? shortest(v.text) : std::nullopt;
}

// What each apply below reads; a new property read there belongs here too. Views, so that a
// look-up on every property change compares lengths first.
using namespace std::string_view_literals;
struct ReadProperties {
    std::string_view interface;
    std::initializer_list<std::string_view> names;
};
const ReadProperties kRead[] = {
    {kCharacteristicInterface,
     {"Value"sv, "UUID"sv, "Service"sv, "Flags"sv, "Notifying"sv, "NotifyAcquired"sv}},
    {kDeviceInterface,
     {"RSSI"sv, "Name"sv, "Alias"sv, "ManufacturerData"sv, "ServiceData"sv, "UUIDs"sv, "TxPower"sv,
      "Address"sv, "Adapter"sv, "Connected"sv, "ServicesResolved"sv}},
    {kAdapterInterface, {"Address"sv, "Powered"sv}},
    {kServiceInterface, {"UUID"sv, "Device"sv}},
};

}  // namespace

bool isReadInterface(std::string_view interface) {
    return std::any_of(std::begin(kRead), std::end(kRead),
                       [&](const ReadProperties &read) { return interface == read.interface; });
}

bool isReadProperty(std::string_view interface, std::string_view name) {
    for (const ReadProperties &read : kRead) {
        if (interface == read.interface) {
            return std::find(read.names.begin(), read.names.end(), name) != read.names.end();
        }
    }
    return false;
}

void applyAdapter(AdapterInfo &adapter, const PropertyMap &changed,
                  const std::vector<std::string> &invalidated) {
    for (const auto &[name, v] : changed) {
        if (name == "Address" && v.kind == Value::Kind::Text) {
            adapter.address = v.text;
        } else if (name == "Powered" && v.kind == Value::Kind::Bool) {
            adapter.powered = v.boolean;
        }
    }
    if (invalidates(invalidated, "Powered")) {
        adapter.powered = false;
    }
}

bool applyDevice(DeviceInfo &device, const PropertyMap &changed,
                 const std::vector<std::string> &invalidated) {
    bool advertised = false;
    for (const auto &[name, v] : changed) {
        if (name == "RSSI") {
            if (std::optional<std::int32_t> rssi = int16Range(v)) {
                device.rssi = rssi;
                advertised = true;
            }
        } else if (name == "Name") {
            if (v.kind == Value::Kind::Text) {
                device.name = v.text;
                advertised = true;
            }
        } else if (name == "Alias") {
            if (v.kind == Value::Kind::Text) {
                device.alias = v.text;
                advertised = true;
            }
        } else if (name == "ManufacturerData") {
            if (v.kind == Value::Kind::Dict) {
                manufacturer(v, device.manufacturerData);
                advertised = true;
            }
        } else if (name == "ServiceData") {
            if (std::optional<std::vector<std::pair<Uuid, Bytes>>> data = serviceDataOf(v)) {
                device.serviceData = std::move(data);
                advertised = true;
            }
        } else if (name == "UUIDs") {
            if (std::optional<std::vector<Uuid>> uuids = uuidList(v)) {
                device.uuids = std::move(uuids);
                advertised = true;
            }
        } else if (name == "TxPower") {
            if (std::optional<std::int32_t> power = int16Range(v)) {
                device.txPower = power;
                advertised = true;
            }
        } else if (name == "Address") {
            if (v.kind == Value::Kind::Text) {
                device.address = v.text;
            }
        } else if (name == "Adapter") {
            if (v.kind == Value::Kind::Text) {
                device.adapter = v.text;
            }
        } else if (name == "Connected") {
            if (v.kind == Value::Kind::Bool) {
                device.connected = v.boolean;
            }
        } else if (name == "ServicesResolved") {
            if (v.kind == Value::Kind::Bool) {
                device.servicesResolved = v.boolean;
            }
        }
    }
    for (const std::string &name : invalidated) {
        if (name == "RSSI") {
            device.rssi.reset();
        } else if (name == "Name") {
            device.name.reset();
        } else if (name == "Alias") {
            device.alias.reset();
        } else if (name == "ManufacturerData") {
            device.manufacturerData.reset();
        } else if (name == "ServiceData") {
            device.serviceData.reset();
        } else if (name == "UUIDs") {
            device.uuids.reset();
        } else if (name == "TxPower") {
            device.txPower.reset();
        } else if (name == "Connected") {
            device.connected = false;
        } else if (name == "ServicesResolved") {
            device.servicesResolved = false;
        }
    }
    return advertised;
}

AdvertisementData advertisementOf(const DeviceInfo &device) {
    AdvertisementData out;
    fillAdvertisement(out, device);
    return out;
}

void fillAdvertisement(AdvertisementData &out, const DeviceInfo &device) {
    out.localName = device.name;
    out.serviceUuids = device.uuids;
    out.serviceData = device.serviceData;
    out.manufacturerData = device.manufacturerData;
    // BlueZ does not say whether an advertisement was connectable; the key stays absent.
}

std::optional<std::string> peripheralName(const DeviceInfo &device) {
    if (!device.alias) {
        return device.name;
    }
    std::string standIn = device.address;
    std::replace(standIn.begin(), standIn.end(), ':', '-');
    if (!device.name && !device.address.empty() && *device.alias == standIn) {
        return std::nullopt;
    }
    return device.alias;
}

bool advertisesAny(const DeviceInfo &device, const std::vector<Uuid> &services) {
    auto wanted = [&](const Uuid &uuid) {
        return std::find(services.begin(), services.end(), uuid) != services.end();
    };
    if (device.uuids && std::any_of(device.uuids->begin(), device.uuids->end(), wanted)) {
        return true;
    }
    return device.serviceData &&
           std::any_of(device.serviceData->begin(), device.serviceData->end(),
                       [&](const auto &entry) { return wanted(entry.first); });
}

void applyService(ServiceInfo &service, const PropertyMap &changed,
                  const std::vector<std::string> & /*invalidated*/) {
    for (const auto &[name, v] : changed) {
        if (name == "UUID") {
            if (std::optional<Uuid> uuid = uuidOf(v)) {
                service.uuid = uuid;
            }
        } else if (name == "Device" && v.kind == Value::Kind::Text) {
            service.device = v.text;
        }
    }
}

bool applyCharacteristic(CharacteristicInfo &characteristic, const PropertyMap &changed,
                         const std::vector<std::string> &invalidated) {
    bool valueChanged = false;
    for (const auto &[name, v] : changed) {
        if (name == "Value") {
            if (v.kind == Value::Kind::Bytes) {
                characteristic.value = v.bytes;
                valueChanged = true;
            }
        } else if (name == "UUID") {
            if (std::optional<Uuid> uuid = uuidOf(v)) {
                characteristic.uuid = uuid;
            }
        } else if (name == "Service" && v.kind == Value::Kind::Text) {
            characteristic.service = v.text;
        } else if (name == "Flags" && v.kind == Value::Kind::Array) {
            std::vector<std::string> flags;
            for (const Value &item : v.items) {
                if (item.kind == Value::Kind::Text) {
                    flags.push_back(item.text);
                }
            }
            characteristic.properties = propertiesFromFlags(flags);
        } else if (name == "Notifying" && v.kind == Value::Kind::Bool) {
            characteristic.notifying = v.boolean;
        } else if (name == "NotifyAcquired" && v.kind == Value::Kind::Bool) {
            characteristic.acquirable = true;
        }
    }
    if (invalidates(invalidated, "Value")) {
        characteristic.value.reset();
    }
    if (invalidates(invalidated, "Notifying")) {
        characteristic.notifying = false;
    }
    return valueChanged;
}

std::uint32_t propertiesFromFlags(const std::vector<std::string> &flags) {
    static const std::pair<const char *, std::uint32_t> kBits[] = {
        {"broadcast", 0x01},
        {"read", 0x02},
        {"write-without-response", 0x04},
        {"write", 0x08},
        {"notify", 0x10},
        {"indicate", 0x20},
        {"authenticated-signed-writes", 0x40},
        {"extended-properties", 0x80},
    };
    std::uint32_t bits = 0;
    for (const std::string &flag : flags) {
        for (const auto &[name, bit] : kBits) {
            if (flag == name) {
                bits |= bit;
            }
        }
    }
    return bits;
}

}  // namespace zo::bt::bluez
