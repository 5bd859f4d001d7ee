#include "payloads.hpp"

#include <cstdio>

#include "godot_cpp/variant/array.hpp"
#include "godot_cpp/variant/variant.hpp"

namespace zo::bench {
namespace {

bt::Uuid uuid(const char *text) {
    return *bt::Uuid::fromString(text);
}

// The 16-bit UUIDs of the advertisement, in the lower-case long form scripts receive.
const char *const kFitnessMachine = "00001826-0000-1000-8000-00805f9b34fb";
const char *const kCyclingPower = "00001818-0000-1000-8000-00805f9b34fb";

godot::PackedByteArray packed(const bt::Bytes &bytes) {
    godot::PackedByteArray out;
    out.resize(static_cast<std::int64_t>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.ptrw()[i] = bytes[i];
    }
    return out;
}

godot::String text(const std::string &utf8) {
    return godot::String::utf8(utf8.data(), static_cast<std::int64_t>(utf8.size()));
}

}  // namespace

bt::Identifier crowdIdentifier(int index) {
    char text[40];
    std::snprintf(text, sizeof text, "C0FFEE00-0000-4000-8000-%012d", index);
    return *bt::Identifier::parse(text);
}

bt::AdvertisementData trainerAdvertisement(int index) {
    bt::AdvertisementData data;
    char name[32];
    std::snprintf(name, sizeof name, "KICKR CORE %04X", static_cast<unsigned>(index) & 0xFFFFu);
    data.localName = name;
    data.serviceUuids = std::vector<bt::Uuid>{uuid("1826"), uuid("1818")};
    // Fitness Machine service data: flags, then the machine type (indoor bike).
    data.serviceData =
        std::vector<std::pair<bt::Uuid, bt::Bytes>>{{uuid("1826"), bt::Bytes{0x01, 0x20, 0x00}}};
    // Company identifier, then 18 bytes of the vendor's own.
    bt::Bytes vendor{0x71, 0x01};
    for (int i = 0; i < 18; ++i) {
        vendor.push_back(static_cast<std::uint8_t>(index * 7 + i));
    }
    data.manufacturerData = vendor;
    data.isConnectable = true;
    return data;
}

std::int32_t crowdRssi(int index) {
    return -40 - index % 50;
}

bt::sim::PeripheralSpec crowdPeripheral(int index) {
    bt::sim::PeripheralSpec spec;
    spec.identifier = crowdIdentifier(index);
    spec.name = "KICKR";
    spec.advertisement = trainerAdvertisement(index);
    spec.rssi = crowdRssi(index);
    return spec;
}

bt::Bytes powerMeasurement(std::uint8_t seed) {
    bt::Bytes bytes(20);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i);
    }
    return bytes;
}

NativeDeviceFound nativeDeviceFound(const std::string &id, const bt::AdvertisementData &data,
                                    std::int32_t rssi) {
    NativeDeviceFound native;
    native.id = id;
    native.name = *data.localName;
    native.rssi = rssi;
    native.serviceUuids = {kFitnessMachine, kCyclingPower};
    native.serviceData = {{kFitnessMachine, data.serviceData->front().second}};
    native.manufacturerData = *data.manufacturerData;
    native.connectable = *data.isConnectable;
    return native;
}

DeviceFoundArgs buildDeviceFound(const NativeDeviceFound &native) {
    DeviceFoundArgs args;
    args.id = text(native.id);
    args.name = text(native.name);
    args.rssi = native.rssi;
    godot::Array services;
    for (const std::string &uuid : native.serviceUuids) {
        services.push_back(text(uuid));
    }
    godot::Dictionary serviceData;
    for (const auto &[uuid, bytes] : native.serviceData) {
        serviceData[text(uuid)] = packed(bytes);
    }
    args.adv["service_uuids"] = services;
    args.adv["service_data"] = serviceData;
    args.adv["manufacturer_data"] = packed(native.manufacturerData);
    args.adv["connectable"] = native.connectable;
    return args;
}

DeviceFoundArgs deviceFoundArgs(const std::string &id, const bt::AdvertisementData &data,
                                std::int32_t rssi) {
    return buildDeviceFound(nativeDeviceFound(id, data, rssi));
}

ValueArgs valueArgs(const std::string &id, const std::string &charUuid, const bt::Bytes &bytes) {
    return ValueArgs{text(id), text(charUuid), packed(bytes)};
}

}  // namespace zo::bench
