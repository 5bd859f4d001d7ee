#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zo/bluetooth/advertisement.hpp"
#include "zo/bluetooth/bluez/value.hpp"
#include "zo/bluetooth/uuid.hpp"

namespace zo::bt::bluez {

inline constexpr const char *kAdapterInterface = "org.bluez.Adapter1";
inline constexpr const char *kDeviceInterface = "org.bluez.Device1";
inline constexpr const char *kServiceInterface = "org.bluez.GattService1";
inline constexpr const char *kCharacteristicInterface = "org.bluez.GattCharacteristic1";

// Whether the backend reads the interface, and the property of it: what it does not read is
// neither decoded from GetManagedObjects and InterfacesAdded nor kept.
bool isReadInterface(std::string_view interface);
bool isReadProperty(std::string_view interface, std::string_view name);

// Each `apply` takes the changed properties of one interface and the names it invalidated.
// A property of the wrong type or out of range changes nothing; an invalidated one is cleared.

struct AdapterInfo {
    std::string address;
    bool powered = false;
};
void applyAdapter(AdapterInfo &adapter, const PropertyMap &changed,
                  const std::vector<std::string> &invalidated = {});

struct DeviceInfo {
    std::string address;
    std::string adapter;  // object path
    std::optional<std::string> name;
    std::optional<std::string> alias;
    std::optional<std::int32_t> rssi;
    std::optional<std::int32_t> txPower;
    std::optional<std::vector<Uuid>> uuids;
    // In CoreBluetooth's form: the company identifier, least significant byte first, then the
    // data. BlueZ keys the data by company; the first entry is taken.
    std::optional<Bytes> manufacturerData;
    std::optional<std::vector<std::pair<Uuid, Bytes>>> serviceData;
    bool connected = false;
    bool servicesResolved = false;
};
// True when a property that an advertisement carries was among the changed ones.
bool applyDevice(DeviceInfo &device, const PropertyMap &changed,
                 const std::vector<std::string> &invalidated = {});
AdvertisementData advertisementOf(const DeviceInfo &device);
// The same into `out`, whose storage is reused where the sizes allow.
void fillAdvertisement(AdvertisementData &out, const DeviceInfo &device);
// The name a platform gives the peripheral: the alias, unless it is only BlueZ's stand-in made
// from the address.
std::optional<std::string> peripheralName(const DeviceInfo &device);
// Whether the device advertises one of `services` (its UUIDs or its service data's keys).
bool advertisesAny(const DeviceInfo &device, const std::vector<Uuid> &services);

struct ServiceInfo {
    std::string device;  // object path
    std::optional<Uuid> uuid;
};
void applyService(ServiceInfo &service, const PropertyMap &changed,
                  const std::vector<std::string> &invalidated = {});

struct CharacteristicInfo {
    std::string service;  // object path
    std::optional<Uuid> uuid;
    std::uint32_t properties = 0;
    std::optional<Bytes> value;
    bool notifying = false;
    // NotifyAcquired is there: this BlueZ (5.46 or later) offers AcquireNotify for it.
    bool acquirable = false;
};
// True when the Value was among the changed properties.
bool applyCharacteristic(CharacteristicInfo &characteristic, const PropertyMap &changed,
                         const std::vector<std::string> &invalidated = {});

// BlueZ's Flags as CBCharacteristicProperties bits; names it does not know add nothing.
std::uint32_t propertiesFromFlags(const std::vector<std::string> &flags);

}  // namespace zo::bt::bluez
