// A peripheral's GATT requests, each one asynchronous method call on BlueZ's object, its
// answer forwarded to the peripheral's delegate on the central's queue.
#include <algorithm>
#include <iterator>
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

// BlueZ cannot hand this characteristic's notifications to a socket now: not supported, not
// permitted (StartNotify's clients or another's socket hold it), in progress, a BlueZ without
// the method, or a socket the loop cannot read. StartNotify serves then.
bool acquireRefusal(const std::string &name) {
    static const char *const kRefusals[] = {
        "org.bluez.Error.NotSupported", "org.bluez.Error.NotPermitted",
        "org.bluez.Error.InProgress",   "org.freedesktop.DBus.Error.UnknownMethod",
        kUnusableSocketError,
    };
    return std::any_of(std::begin(kRefusals), std::end(kRefusals),
                       [&](const char *refusal) { return name == refusal; });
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
    if (c->stream != 0 || (!enabled && c->streamClosed)) {
        c->streamClosed = false;
        int answers = 1;
        if (!enabled) {
            // Closing the socket is the unsubscription; BlueZ has nothing to answer. A request
            // still unanswered is withdrawn, and answered here too.
            answers += c->acquiring ? 1 : 0;
            dropStream(c);
        }
        manager->later([weak = weak_from_this(), c, answers] {
            std::shared_ptr<BluezPeripheral> self = weak.lock();
            std::shared_ptr<PeripheralDelegate> d = self ? self->delegate() : nullptr;
            for (int i = 0; d && i < answers && self->state_ == kPeripheralConnected; ++i) {
                d->didUpdateNotificationStateForCharacteristic(self, c, nullptr);
            }
        });
        return;
    }
    c->streamClosed = false;
    if (!enabled) {
        startNotify(c, false, "");
        return;
    }
    // BlueZ hands out a socket for notifications only: indications must be confirmed, which
    // its socket cannot do, and it refuses characteristics that have them.
    if ((c->info.properties & kPropertyIndicate) != 0) {
        startNotify(c, true, " (indications)");
    } else if (!c->info.acquirable) {
        startNotify(c, true, " (BlueZ offers no AcquireNotify here)");
    } else {
        acquireNotify(c);
    }
}

void BluezPeripheral::startNotify(const std::shared_ptr<BluezCharacteristic> &c, bool enabled,
                                  std::string why) {
    std::shared_ptr<BluezCentralManager> manager = manager_.lock();
    if (!manager) {
        return;
    }
    // Values are let through from the request on, so none sent right after enabling is lost.
    c->notifyWanted = enabled;
    manager->call(MethodCall{c->path, kCharacteristicInterface,
                             enabled ? "StartNotify" : "StopNotify", nullptr},
                  [weak = weak_from_this(), c, enabled, why = std::move(why)](const Reply &reply) {
                      std::shared_ptr<BluezPeripheral> self = weak.lock();
                      if (!self || self->state_ != kPeripheralConnected) {
                          return;
                      }
                      const std::optional<Error> error = gattError(reply);
                      if (error && enabled) {
                          c->notifyWanted = false;
                      }
                      if (!error && enabled) {
                          self->diagnose(c, "notifications through StartNotify" + why);
                      }
                      if (auto d = self->delegate()) {
                          d->didUpdateNotificationStateForCharacteristic(self, c, orNull(error));
                      }
                  });
}

void BluezPeripheral::acquireNotify(const std::shared_ptr<BluezCharacteristic> &c) {
    std::shared_ptr<BluezCentralManager> manager = manager_.lock();
    if (!manager) {
        return;
    }
    const std::uint64_t generation = ++c->streamGeneration;
    // Each post counts only while its generation is the characteristic's.
    auto current = [weak = weak_from_this(), c, generation]() -> std::shared_ptr<BluezPeripheral> {
        std::shared_ptr<BluezPeripheral> self = weak.lock();
        return self && c->streamGeneration == generation && c->stream != 0 ? self : nullptr;
    };
    NotifyStream stream;
    stream.acquired = [current, c](const Reply &reply) {
        if (std::shared_ptr<BluezPeripheral> self = current()) {
            self->notifyAcquired(c, reply);
        }
    };
    stream.value = [current, c](const Bytes &value) {
        std::shared_ptr<BluezPeripheral> self = current();
        if (!self || self->state_ != kPeripheralConnected) {
            return;
        }
        c->info.value = value;
        if (auto d = self->delegate()) {
            d->didUpdateValueForCharacteristic(self, c, nullptr);
        }
    };
    stream.ended = [current, c] {
        if (std::shared_ptr<BluezPeripheral> self = current()) {
            self->streamEnded(c);
        }
    };
    streams_.push_back(c);
    c->acquiring = true;
    c->stream = manager->acquireNotify(c->path, std::move(stream));
    if (c->stream == 0) {
        c->stream = BusPort::StreamId(-1);  // no loop: its failure is on its way
    }
}

void BluezPeripheral::notifyAcquired(const std::shared_ptr<BluezCharacteristic> &c,
                                     const Reply &reply) {
    c->acquiring = false;
    if (state_ != kPeripheralConnected) {
        return;
    }
    if (reply.ok) {
        diagnose(c, "notifications through AcquireNotify");
        if (auto d = delegate()) {
            d->didUpdateNotificationStateForCharacteristic(shared_from_this(), c, nullptr);
        }
        return;
    }
    dropStream(c);
    if (acquireRefusal(reply.errorName)) {
        startNotify(c, true,
                    " (AcquireNotify: " +
                        (reply.errorMessage.empty() ? reply.errorName : reply.errorMessage) + ")");
        return;
    }
    const std::optional<Error> error = gattError(reply);
    if (auto d = delegate()) {
        d->didUpdateNotificationStateForCharacteristic(shared_from_this(), c, orNull(error));
    }
}

void BluezPeripheral::streamEnded(const std::shared_ptr<BluezCharacteristic> &c) {
    dropStream(c);
    c->streamClosed = true;
    // A link that ends closes its sockets, often before its end reaches us: once the central
    // asked it to go, or BlueZ said why it went, the link's end tells it.
    if (state_ == kPeripheralConnected && !disconnectAsked_ && !dropSignal_) {
        diagnose(c, "notifications through AcquireNotify ended: BlueZ closed the socket");
    }
}

void BluezPeripheral::dropStream(const std::shared_ptr<BluezCharacteristic> &c) {
    if (std::shared_ptr<BluezCentralManager> manager = manager_.lock()) {
        manager->releaseNotify(c->stream);
    }
    c->stream = 0;
    c->acquiring = false;
    ++c->streamGeneration;
    streams_.erase(std::remove(streams_.begin(), streams_.end(), c), streams_.end());
}

void BluezPeripheral::releaseStreams() {
    while (!streams_.empty()) {
        dropStream(streams_.back());
    }
}

void BluezPeripheral::diagnose(const std::shared_ptr<BluezCharacteristic> &c,
                               const std::string &text) {
    if (auto d = delegate()) {
        d->didReportSubscriptionDiagnostic(shared_from_this(), c, text);
    }
}

}  // namespace zo::bt::bluez
