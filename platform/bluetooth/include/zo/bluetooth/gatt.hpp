#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zo/bluetooth/advertisement.hpp"
#include "zo/bluetooth/error.hpp"
#include "zo/bluetooth/uuid.hpp"

namespace zo::bt {

// Characteristic property bits (CBCharacteristicProperties).
enum CharacteristicProperty : std::uint32_t {
    kPropertyBroadcast = 0x01,
    kPropertyRead = 0x02,
    kPropertyWriteWithoutResponse = 0x04,
    kPropertyWrite = 0x08,
    kPropertyNotify = 0x10,
    kPropertyIndicate = 0x20,
};

// CBCharacteristicWriteType.
enum class WriteType : int { WithResponse = 0, WithoutResponse = 1 };

// CBPeripheralState.
enum PeripheralState : int {
    kPeripheralDisconnected = 0,
    kPeripheralConnecting = 1,
    kPeripheralConnected = 2,
    kPeripheralDisconnecting = 3,
};

class Characteristic {
public:
    virtual ~Characteristic() = default;
    virtual Uuid uuid() const = 0;
    virtual std::uint32_t properties() const = 0;
    // The latest value, or null when it has none; valid until the next callback.
    virtual const Bytes *value() const = 0;
};

class Service {
public:
    virtual ~Service() = default;
    virtual Uuid uuid() const = 0;
    // Discovered characteristics, in the platform's order; empty before discovery.
    virtual const std::vector<std::shared_ptr<Characteristic>> &characteristics() const = 0;
};

class Peripheral;

// CBPeripheralDelegate. Every callback arrives on the queue the central manager was created
// with, never from inside a request.
class PeripheralDelegate {
public:
    virtual ~PeripheralDelegate() = default;
    virtual void didDiscoverServices(const std::shared_ptr<Peripheral> &peripheral,
                                     const Error *error) = 0;
    virtual void didDiscoverCharacteristicsForService(const std::shared_ptr<Peripheral> &peripheral,
                                                      const std::shared_ptr<Service> &service,
                                                      const Error *error) = 0;
    virtual void didModifyServices(const std::shared_ptr<Peripheral> &peripheral,
                                   const std::vector<std::shared_ptr<Service>> &invalidated) = 0;
    virtual void didUpdateValueForCharacteristic(
        const std::shared_ptr<Peripheral> &peripheral,
        const std::shared_ptr<Characteristic> &characteristic, const Error *error) = 0;
    virtual void didWriteValueForCharacteristic(
        const std::shared_ptr<Peripheral> &peripheral,
        const std::shared_ptr<Characteristic> &characteristic, const Error *error) = 0;
    virtual void didUpdateNotificationStateForCharacteristic(
        const std::shared_ptr<Peripheral> &peripheral,
        const std::shared_ptr<Characteristic> &characteristic, const Error *error) = 0;
    // Not CoreBluetooth's: a backend's word on how a subscription is served (the way its
    // notifications come, or that they stopped coming), which no callback carries.
    virtual void didReportSubscriptionDiagnostic(
        const std::shared_ptr<Peripheral> & /*peripheral*/,
        const std::shared_ptr<Characteristic> & /*characteristic*/, const std::string & /*text*/) {}
};

// CBPeripheral.
class Peripheral {
public:
    virtual ~Peripheral() = default;
    virtual const Identifier &identifier() const = 0;
    // The platform's name for the peripheral, if it has one (it may be empty).
    virtual std::optional<std::string> name() const = 0;
    virtual PeripheralState state() const = 0;
    // Held weakly, as the framework does; an empty pointer clears it.
    virtual void setDelegate(std::weak_ptr<PeripheralDelegate> delegate) = 0;
    // Discovered services, in the platform's order; empty before discovery.
    virtual const std::vector<std::shared_ptr<Service>> &services() const = 0;
    virtual void discoverServices() = 0;
    virtual void discoverCharacteristics(const std::shared_ptr<Service> &service) = 0;
    virtual void readValue(const std::shared_ptr<Characteristic> &characteristic) = 0;
    virtual void writeValue(const Bytes &data,
                            const std::shared_ptr<Characteristic> &characteristic,
                            WriteType type) = 0;
    virtual bool canSendWriteWithoutResponse() const = 0;
    virtual void setNotifyValue(bool enabled,
                                const std::shared_ptr<Characteristic> &characteristic) = 0;
};

}  // namespace zo::bt
