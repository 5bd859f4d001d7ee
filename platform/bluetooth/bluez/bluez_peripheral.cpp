// A peripheral's GATT requests, each one asynchronous method call on BlueZ's object, its
// answer forwarded to the peripheral's delegate on the central's queue.
#include <utility>

#include "bluez_objects.hpp"
#include "method_arguments.hpp"
#include "zo/bluetooth/bluez/bluez_errors.hpp"

namespace zo::bt::bluez {
namespace {

// Writes without response that BlueZ has not yet taken; past this the central is told to wait,
// so that a fast producer cannot queue without bound.
constexpr int kMaxCommandWrites = 16;
// The longest attribute value there is; BlueZ would pass a longer one to the bus, which drops
// the connection (or libdbus stops the process) for a big enough one.
constexpr std::size_t kMaxAttributeValue = 512;

// The delegate's error for a failed GATT request.
std::optional<Error> gattError(const Reply &reply) {
    if (reply.ok) {
        return std::nullopt;
    }
    return errorFromBluez(reply.errorName, reply.errorMessage, true);
}

const Error *orNull(const std::optional<Error> &error) {
    return error ? &*error : nullptr;
}

}  // namespace

std::shared_ptr<BluezCharacteristic> BluezPeripheral::own(
    const std::shared_ptr<Characteristic> &c) const {
    return std::dynamic_pointer_cast<BluezCharacteristic>(c);
}

void BluezPeripheral::publishServices() {
    shownTable_ = ++tables_;
    published_.clear();
    if (auto manager = manager_.lock()) {
        for (auto &service : manager->servicesOf(path)) {
            published_.push_back(service);
        }
    }
}

void BluezPeripheral::discoverServices() {
    std::shared_ptr<BluezCentralManager> manager = manager_.lock();
    if (!manager || state_ != kPeripheralConnected) {
        return;
    }
    if (!info.servicesResolved) {
        // Answered when BlueZ has resolved them (ServicesResolved).
        servicesWanted_ = true;
        return;
    }
    manager->later([weak = weak_from_this()] {
        std::shared_ptr<BluezPeripheral> self = weak.lock();
        if (!self || self->state_ != kPeripheralConnected) {
            return;
        }
        self->publishServices();
        if (auto d = self->delegate()) {
            d->didDiscoverServices(self, nullptr);
        }
    });
}

void BluezPeripheral::discoverCharacteristics(const std::shared_ptr<Service> &service) {
    std::shared_ptr<BluezCentralManager> manager = manager_.lock();
    auto bluez = std::dynamic_pointer_cast<BluezService>(service);
    if (!manager || !bluez) {
        return;
    }
    manager->later([weak = weak_from_this(), bluez, manager = std::weak_ptr(manager)] {
        std::shared_ptr<BluezPeripheral> self = weak.lock();
        std::shared_ptr<BluezCentralManager> central = manager.lock();
        if (!self || !central) {
            return;
        }
        bluez->published = central->characteristicsOf(bluez->path);
        if (auto d = self->delegate()) {
            d->didDiscoverCharacteristicsForService(self, bluez, nullptr);
        }
    });
}

void BluezPeripheral::readValue(const std::shared_ptr<Characteristic> &characteristic) {
    std::shared_ptr<BluezCentralManager> manager = manager_.lock();
    std::shared_ptr<BluezCharacteristic> c = own(characteristic);
    if (!manager || !c) {
        return;
    }
    ++c->readsInFlight;
    manager->call(MethodCall{c->path, kCharacteristicInterface, "ReadValue", emptyOptions()},
                  [weak = weak_from_this(), c](const Reply &reply) {
                      std::shared_ptr<BluezPeripheral> self = weak.lock();
                      if (self) {
                          self->readAnswered(c, reply);
                      }
                  });
}

void BluezPeripheral::readAnswered(const std::shared_ptr<BluezCharacteristic> &c,
                                   const Reply &reply) {
    if (c->readsInFlight > 0) {
        --c->readsInFlight;
    }
    // What came before this answer is told now, even with other reads still out: each read's
    // echo comes just before its own answer.
    std::vector<Bytes> held;
    held.swap(c->held);
    // A link that ended took its pending reads with it.
    if (state_ != kPeripheralConnected) {
        return;
    }
    if (reply.ok && reply.bytes && !held.empty() && held.back() == *reply.bytes) {
        held.pop_back();  // BlueZ's announcement of this very read
    }
    std::shared_ptr<BluezPeripheral> self = shared_from_this();
    std::shared_ptr<PeripheralDelegate> d = delegate();
    // Changes that came during the read are notifications, and came before its answer.
    for (Bytes &value : held) {
        c->info.value = std::move(value);
        if (d) {
            d->didUpdateValueForCharacteristic(self, c, nullptr);
        }
    }
    if (reply.ok && reply.bytes) {
        c->info.value = *reply.bytes;
    }
    const std::optional<Error> error = gattError(reply);
    if (d) {
        d->didUpdateValueForCharacteristic(self, c, orNull(error));
    }
}

void BluezPeripheral::writeValue(const Bytes &data,
                                 const std::shared_ptr<Characteristic> &characteristic,
                                 WriteType type) {
    std::shared_ptr<BluezCentralManager> manager = manager_.lock();
    std::shared_ptr<BluezCharacteristic> c = own(characteristic);
    if (!manager || !c) {
        return;
    }
    if (data.size() > kMaxAttributeValue) {
        // Refused as a peripheral refuses it, in turn with the requests before it. A write
        // without response has no answer to carry the refusal: it is not sent.
        if (type == WriteType::WithResponse) {
            if (c->writesInTurn.empty()) {
                manager->later([weak = weak_from_this(), c] {
                    if (std::shared_ptr<BluezPeripheral> self = weak.lock()) {
                        self->refuseOversizedWrite(c);
                    }
                });
            } else {
                c->writesInTurn.push_back(true);
            }
        }
        return;
    }
    if (type == WriteType::WithoutResponse) {
        ++commandWrites_;
        manager->call(MethodCall{c->path, kCharacteristicInterface, "WriteValue",
                                 writeArguments(data, "command")},
                      [weak = weak_from_this()](const Reply & /*reply*/) {
                          // The central completed it when it was taken; only the count is kept.
                          if (std::shared_ptr<BluezPeripheral> self = weak.lock()) {
                              if (self->commandWrites_ > 0) {
                                  --self->commandWrites_;
                              }
                          }
                      });
        return;
    }
    c->writesInTurn.push_back(false);
    manager->call(MethodCall{c->path, kCharacteristicInterface, "WriteValue",
                             writeArguments(data, "request")},
                  [weak = weak_from_this(), c](const Reply &reply) {
                      if (!c->writesInTurn.empty()) {
                          c->writesInTurn.pop_front();
                      }
                      std::shared_ptr<BluezPeripheral> self = weak.lock();
                      if (!self) {
                          return;
                      }
                      if (self->state_ == kPeripheralConnected) {
                          const std::optional<Error> error = gattError(reply);
                          if (auto d = self->delegate()) {
                              d->didWriteValueForCharacteristic(self, c, orNull(error));
                          }
                      }
                      while (!c->writesInTurn.empty() && c->writesInTurn.front()) {
                          c->writesInTurn.pop_front();
                          self->refuseOversizedWrite(c);
                      }
                  });
}

void BluezPeripheral::refuseOversizedWrite(const std::shared_ptr<BluezCharacteristic> &c) {
    if (state_ != kPeripheralConnected) {
        return;
    }
    const Error error{ErrorDomain::Att, kATTErrorDomain, kAttErrorInvalidAttributeValueLength,
                      "Invalid Attribute Value Length"};
    if (auto d = delegate()) {
        d->didWriteValueForCharacteristic(shared_from_this(), c, &error);
    }
}

bool BluezPeripheral::canSendWriteWithoutResponse() const {
    return state_ == kPeripheralConnected && commandWrites_ < kMaxCommandWrites;
}

void BluezPeripheral::setNotifyValue(bool enabled,
                                     const std::shared_ptr<Characteristic> &characteristic) {
    std::shared_ptr<BluezCentralManager> manager = manager_.lock();
    std::shared_ptr<BluezCharacteristic> c = own(characteristic);
    if (!manager || !c) {
        return;
    }
    // Values are let through from the request on, so none sent right after enabling is lost.
    c->notifyWanted = enabled;
    manager->call(MethodCall{c->path, kCharacteristicInterface,
                             enabled ? "StartNotify" : "StopNotify", nullptr},
                  [weak = weak_from_this(), c, enabled](const Reply &reply) {
                      std::shared_ptr<BluezPeripheral> self = weak.lock();
                      if (!self || self->state_ != kPeripheralConnected) {
                          return;
                      }
                      const std::optional<Error> error = gattError(reply);
                      if (error && enabled) {
                          c->notifyWanted = false;
                      }
                      if (auto d = self->delegate()) {
                          d->didUpdateNotificationStateForCharacteristic(self, c, orNull(error));
                      }
                  });
}

}  // namespace zo::bt::bluez
