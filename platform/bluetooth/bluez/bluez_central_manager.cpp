// The central manager over BlueZ: BlueZ's objects mirrored on the central's queue, each change
// forwarded to the delegate as the callback CoreBluetooth would give.
#include <algorithm>
#include <string_view>
#include <utility>

#include "bluez_objects.hpp"
#include "method_arguments.hpp"
#include "zo/bluetooth/bluez/bluez_errors.hpp"
#include "zo/bluetooth/bluez/identifier.hpp"

namespace zo::bt::bluez {
namespace {

constexpr const char *kAlreadyConnected = "org.bluez.Error.AlreadyConnected";
// How long a link end that may be the adapter's switching off waits for the adapter's state,
// and a change of services for a link end that may come with it.
constexpr double kLinkEndHold = 0.5;
// CoreBluetooth's RSSI when none is known.
constexpr std::int32_t kNoRssi = 127;

std::string parentPath(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// "hci0" of "/org/bluez/hci0"; "AA:BB:.." of ".../dev_AA_BB_..".
std::string lastComponent(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string addressFromPath(const std::string &path) {
    std::string name = lastComponent(path);
    if (name.compare(0, 4, "dev_") == 0) {
        name.erase(0, 4);
    }
    std::replace(name.begin(), name.end(), '_', ':');
    return name;
}

const PropertyMap *interfaceOf(const ObjectProperties &object, const char *name) {
    for (const InterfaceProperties &interface : object.interfaces) {
        if (interface.name == name) {
            return &interface.properties;
        }
    }
    return nullptr;
}

// The answer to every request when libdbus is missing.
Reply noLibrary() {
    Reply reply;
    reply.errorName = "org.freedesktop.DBus.Error.Disconnected";
    reply.errorMessage = "no D-Bus library";
    return reply;
}

}  // namespace

BluezCentralManager::BluezCentralManager(std::weak_ptr<CentralManagerDelegate> delegate,
                                         std::shared_ptr<dispatch::Queue> queue, BusPort *loop)
    : delegate_(std::move(delegate)), queue_(std::move(queue)), loop_(loop) {}

BluezCentralManager::~BluezCentralManager() {
    if (loop_ != nullptr) {
        loop_->detach(client_);
    }
}

void BluezCentralManager::start() {
    if (loop_ == nullptr) {
        // No libdbus: the same answer as a platform without a Bluetooth stack.
        later([this] { setState(kStateUnsupported); });
        return;
    }
    client_ = loop_->attach(weak_from_this(), queue_);
}

void BluezCentralManager::later(std::function<void()> task) {
    queue_->async([weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) {
            task();
        }
    });
}

void BluezCentralManager::call(MethodCall call, std::function<void(const Reply &)> done) {
    if (loop_ == nullptr) {
        later([done = std::move(done)] { done(noLibrary()); });
        return;
    }
    loop_->call(client_, std::move(call), std::move(done));
}

BusPort::StreamId BluezCentralManager::acquireNotify(std::string path, NotifyStream stream) {
    if (loop_ == nullptr) {
        later([acquired = std::move(stream.acquired)] { acquired(noLibrary()); });
        return 0;
    }
    return loop_->acquireNotify(client_, std::move(path), std::move(stream));
}

void BluezCentralManager::releaseNotify(BusPort::StreamId stream) {
    if (loop_ != nullptr && stream != 0) {
        loop_->releaseNotify(stream);
    }
}

std::shared_ptr<BluezPeripheral> BluezCentralManager::own(
    const std::shared_ptr<Peripheral> &peripheral) const {
    auto bluez = std::dynamic_pointer_cast<BluezPeripheral>(peripheral);
    if (!bluez) {
        return nullptr;
    }
    auto found = byIdentifier_.find(bluez->identifier().bytes());
    return found != byIdentifier_.end() && found->second.lock() == bluez ? bluez : nullptr;
}

std::shared_ptr<BluezPeripheral> BluezCentralManager::peripheralAt(const std::string &path) const {
    auto found = devices_.find(path);
    return found != devices_.end() ? found->second : nullptr;
}

void BluezCentralManager::scanForPeripherals(const std::optional<std::vector<Uuid>> &services,
                                             const ScanOptions &options) {
    scanning_ = true;
    scanServices_ = services;
    scanDuplicates_ = options.allowDuplicates;
    if (loop_ != nullptr && !adapter_.empty()) {
        loop_->setScan(client_, ScanWish{adapter_, services, options.allowDuplicates});
    }
    // Devices BlueZ is hearing already have an RSSI; they are reported as found now.
    later([this] {
        if (scanning_) {
            reportCached();
        }
    });
}

void BluezCentralManager::stopScan() {
    scanning_ = false;
    if (loop_ != nullptr) {
        loop_->setScan(client_, std::nullopt);
    }
}

void BluezCentralManager::connectPeripheral(const std::shared_ptr<Peripheral> &peripheral) {
    std::shared_ptr<BluezPeripheral> p = own(peripheral);
    if (!p) {
        return;
    }
    if (p->state_ == kPeripheralConnected) {
        later([this, p] {
            if (auto d = delegate()) {
                d->didConnectPeripheral(*this, p);
            }
        });
        return;
    }
    p->state_ = kPeripheralConnecting;
    p->shownTable_ = 0;
    ++p->attempts_;
    ++p->connectsInFlight_;
    p->disconnectAsked_ = false;
    p->dropSignal_.reset();
    std::weak_ptr<BluezPeripheral> weak = p;
    call(MethodCall{p->path, kDeviceInterface, "Connect", nullptr},
         [this, weak](const Reply &reply) {
             std::shared_ptr<BluezPeripheral> target = weak.lock();
             if (!target) {
                 return;
             }
             if (target->connectsInFlight_ > 0) {
                 --target->connectsInFlight_;
             }
             // A link already up (its Connected came first) or already ended keeps that.
             if (target->state_ != kPeripheralConnecting) {
                 return;
             }
             const bool ok = reply.ok || reply.errorName == kAlreadyConnected;
             // A repeated request is refused while the first is under way; that one decides.
             if (!ok && target->connectsInFlight_ > 0) {
                 return;
             }
             auto d = delegate();
             if (ok) {
                 target->state_ = kPeripheralConnected;
                 if (d) {
                     d->didConnectPeripheral(*this, target);
                 }
                 return;
             }
             target->state_ = kPeripheralDisconnected;
             target->disconnectAsked_ = false;
             const Error error = errorFromBluez(reply.errorName, reply.errorMessage, false);
             if (d) {
                 d->didFailToConnectPeripheral(*this, target, &error);
             }
         });
}

void BluezCentralManager::cancelPeripheralConnection(
    const std::shared_ptr<Peripheral> &peripheral) {
    std::shared_ptr<BluezPeripheral> p = own(peripheral);
    if (!p || p->state_ == kPeripheralDisconnected) {
        return;
    }
    // Disconnect also withdraws a Connect that BlueZ has not answered; that answer then
    // reports the attempt's end.
    p->disconnectAsked_ = true;
    std::weak_ptr<BluezPeripheral> weak = p;
    call(MethodCall{p->path, kDeviceInterface, "Disconnect", nullptr},
         [this, weak](const Reply & /*reply*/) {
             // Whatever BlueZ says, the link asked to go is gone once it has answered.
             std::shared_ptr<BluezPeripheral> target = weak.lock();
             if (target && target->state_ == kPeripheralConnected) {
                 linkGone(*target);
             }
         });
}

std::vector<std::shared_ptr<Peripheral>> BluezCentralManager::retrievePeripheralsWithIdentifiers(
    const std::vector<Identifier> &identifiers) {
    std::vector<std::shared_ptr<Peripheral>> out;
    for (const Identifier &identifier : identifiers) {
        for (const auto &entry : devices_) {
            if (entry.second->info.adapter == adapter_ &&
                entry.second->identifier() == identifier) {
                out.push_back(entry.second);
            }
        }
    }
    return out;
}

std::vector<std::shared_ptr<Peripheral>>
BluezCentralManager::retrieveConnectedPeripheralsWithServices(const std::vector<Uuid> &services) {
    std::vector<std::shared_ptr<Peripheral>> out;
    for (const auto &entry : devices_) {
        const DeviceInfo &info = entry.second->info;
        if (info.adapter == adapter_ && info.connected && info.uuids &&
            std::any_of(info.uuids->begin(), info.uuids->end(), [&](const Uuid &uuid) {
                return std::find(services.begin(), services.end(), uuid) != services.end();
            })) {
            out.push_back(entry.second);
        }
    }
    return out;
}

void BluezCentralManager::busEvent(const BusEvent &event) {
    switch (event.kind) {
        case BusEvent::Kind::Status:
            status_ = event.status;
            if (event.status == BusStatus::Ready) {
                load(event.objects);
            } else {
                load({});
            }
            updateState();
            if (event.status == BusStatus::AccessDenied && !adviceGiven_) {
                adviceGiven_ = true;
                if (auto d = delegate()) {
                    d->centralManagerDidReportDiagnostic(
                        *this, std::string(kAccessDeniedAdvice) +
                                   (event.message.empty() ? "" : " (" + event.message + ")"));
                }
            }
            break;
        case BusEvent::Kind::Added:
            for (const ObjectProperties &object : event.objects) {
                added(object, true);
            }
            break;
        case BusEvent::Kind::Removed:
            removed(event.path, event.names);
            break;
        case BusEvent::Kind::Changed:
            changed(event);
            break;
        case BusEvent::Kind::Diagnostic:
            if (auto d = delegate()) {
                d->centralManagerDidReportDiagnostic(*this, event.message);
            }
            break;
        case BusEvent::Kind::DeviceDisconnected:
            if (std::shared_ptr<BluezPeripheral> p = peripheralAt(event.path)) {
                p->dropSignal_ = std::make_pair(event.reason, event.message);
            }
            break;
    }
}

void BluezCentralManager::load(const std::vector<ObjectProperties> &objects) {
    // A new picture of BlueZ: links of the old one are over without a word (the state change
    // that comes with it ends them for the central).
    for (auto &entry : devices_) {
        BluezPeripheral &p = *entry.second;
        p.state_ = kPeripheralDisconnected;
        p.servicesWanted_ = false;
        p.shownTable_ = 0;
        p.disconnectAsked_ = false;
        p.commandWrites_ = 0;
        // The old picture's requests are answered (or lost) with it.
        p.connectsInFlight_ = 0;
        p.releaseStreams();
    }
    adapters_.clear();
    devices_.clear();
    services_.clear();
    characteristics_.clear();
    // Adapters first, so that devices take their identifiers from the adapters' addresses.
    for (const ObjectProperties &object : objects) {
        if (const PropertyMap *properties = interfaceOf(object, kAdapterInterface)) {
            applyAdapter(adapters_[object.path], *properties);
        }
    }
    if (!adapters_.count(adapter_)) {
        adapter_.clear();
    }
    chooseAdapter();
    for (const ObjectProperties &object : objects) {
        added(object, false);
    }
}

void BluezCentralManager::added(const ObjectProperties &object, bool report) {
    const std::string &path = object.path;
    for (const InterfaceProperties &interface : object.interfaces) {
        const PropertyMap &properties = interface.properties;
        if (interface.name == kAdapterInterface) {
            applyAdapter(adapters_[path], properties);
            if (report) {
                chooseAdapter();
                updateState();
            }
        } else if (interface.name == kDeviceInterface) {
            DeviceInfo info;
            applyDevice(info, properties);
            if (info.adapter.empty()) {
                info.adapter = parentPath(path);
            }
            std::shared_ptr<BluezPeripheral> p = deviceFor(path, info);
            p->path = path;
            p->info = std::move(info);
            devices_[path] = p;
            if (report && scanning_ && p->info.adapter == adapter_) {
                this->report(*p);
            }
        } else if (interface.name == kServiceInterface) {
            auto service = std::make_shared<BluezService>(path);
            applyService(service->info, properties);
            if (service->info.device.empty()) {
                service->info.device = parentPath(path);
            }
            services_[path] = service;
            if (report) {
                servicesChanged(service->info.device, {});
            }
        } else if (interface.name == kCharacteristicInterface) {
            auto characteristic = std::make_shared<BluezCharacteristic>(path);
            applyCharacteristic(characteristic->info, properties);
            if (characteristic->info.service.empty()) {
                characteristic->info.service = parentPath(path);
            }
            characteristics_[path] = characteristic;
        }
    }
}

void BluezCentralManager::removed(const std::string &path,
                                  const std::vector<std::string> &interfaces) {
    for (const std::string &name : interfaces) {
        if (name == kAdapterInterface) {
            if (adapters_.erase(path) == 0) {
                continue;
            }
            if (path == adapter_) {
                adapter_.clear();
                // Another adapter takes over; its links start from nothing, as after power-off.
                if (!adapters_.empty()) {
                    setState(kStatePoweredOff);
                }
                chooseAdapter();
            }
            updateState();
        } else if (name == kDeviceInterface) {
            auto found = devices_.find(path);
            if (found == devices_.end()) {
                continue;
            }
            std::shared_ptr<BluezPeripheral> p = found->second;
            devices_.erase(found);
            if (p->state_ == kPeripheralConnected) {
                linkGone(*p);
            }
        } else if (name == kServiceInterface) {
            auto found = services_.find(path);
            if (found == services_.end()) {
                continue;
            }
            std::shared_ptr<Service> service = found->second;
            const std::string device = found->second->info.device;
            services_.erase(found);
            if (std::shared_ptr<BluezPeripheral> p = peripheralAt(device)) {
                auto &list = p->published_;
                auto at = std::find(list.begin(), list.end(), service);
                if (at != list.end()) {
                    list.erase(at);
                    servicesChanged(device, {service});
                }
            }
        } else if (name == kCharacteristicInterface) {
            auto found = characteristics_.find(path);
            if (found == characteristics_.end()) {
                continue;
            }
            std::shared_ptr<Characteristic> characteristic = found->second;
            auto service = services_.find(found->second->info.service);
            characteristics_.erase(found);
            if (service != services_.end()) {
                auto &list = service->second->published;
                list.erase(std::remove(list.begin(), list.end(), characteristic), list.end());
            }
        }
    }
}

void BluezCentralManager::changed(const BusEvent &event) {
    // Compared as views, lengths first: a value notification passes three other names.
    const std::string_view interface = event.interface;
    if (interface == kAdapterInterface) {
        auto found = adapters_.find(event.path);
        if (found != adapters_.end()) {
            applyAdapter(found->second, event.changed, event.names);
            if (event.path == adapter_) {
                updateState();
            }
        }
    } else if (interface == kDeviceInterface) {
        std::shared_ptr<BluezPeripheral> p = peripheralAt(event.path);
        if (!p) {
            return;
        }
        const bool wasResolved = p->info.servicesResolved;
        const bool advertised = applyDevice(p->info, event.changed, event.names);
        const bool linkTold =
            findProperty(event.changed, "Connected") != nullptr ||
            std::find(event.names.begin(), event.names.end(), "Connected") != event.names.end();
        deviceChanged(*p, advertised, linkTold, wasResolved);
    } else if (interface == kServiceInterface) {
        auto found = services_.find(event.path);
        if (found != services_.end()) {
            applyService(found->second->info, event.changed, event.names);
        }
    } else if (interface == kCharacteristicInterface) {
        auto found = characteristics_.find(event.path);
        if (found == characteristics_.end()) {
            return;
        }
        BluezCharacteristic &c = *found->second;
        // Notifying is bluetoothd's, shared by every client: another program's subscription
        // is no reason to tell values here.
        if (!applyCharacteristic(c.info, event.changed, event.names) || !c.notifyWanted) {
            return;
        }
        std::shared_ptr<BluezPeripheral> p = c.owner.lock();
        if (!p) {
            auto service = services_.find(c.info.service);
            p = service != services_.end() ? peripheralAt(service->second->info.device) : nullptr;
            c.owner = p;
        }
        if (!p || p->state_ != kPeripheralConnected) {
            return;
        }
        if (c.readsInFlight > 0 && c.info.value) {
            c.held.push_back(*c.info.value);
            return;
        }
        if (auto d = p->delegate()) {
            // Held in the layer's own types: the delegate's arguments are these, no converted
            // copies, and they outlive whatever the delegate does to the tables.
            const std::shared_ptr<Characteristic> characteristic = found->second;
            const std::shared_ptr<Peripheral> peripheral = std::move(p);
            d->didUpdateValueForCharacteristic(peripheral, characteristic, nullptr);
        }
    }
}

void BluezCentralManager::deviceChanged(BluezPeripheral &p, bool advertised, bool linkTold,
                                        bool wasResolved) {
    std::shared_ptr<BluezPeripheral> self = p.shared_from_this();
    if (advertised && scanning_ && p.info.adapter == adapter_) {
        report(p);
    }
    if (linkTold && p.info.connected && p.state_ == kPeripheralConnecting) {
        p.state_ = kPeripheralConnected;
        if (auto d = delegate()) {
            d->didConnectPeripheral(*this, self);
        }
    }
    if (linkTold && !p.info.connected && p.state_ == kPeripheralConnected) {
        linkGone(p);
        return;
    }
    if (p.info.servicesResolved && !wasResolved && p.servicesWanted_ &&
        p.state_ == kPeripheralConnected) {
        p.servicesWanted_ = false;
        p.publishServices();
        if (auto d = p.delegate()) {
            d->didDiscoverServices(self, nullptr);
        }
    }
}

void BluezCentralManager::linkGone(BluezPeripheral &p) {
    std::shared_ptr<BluezPeripheral> self = p.shared_from_this();
    const bool asked = p.disconnectAsked_;
    std::optional<std::pair<std::string, std::string>> signal = std::move(p.dropSignal_);
    p.dropSignal_.reset();
    p.state_ = kPeripheralDisconnected;
    p.servicesWanted_ = false;
    p.shownTable_ = 0;
    p.disconnectAsked_ = false;
    p.commandWrites_ = 0;
    p.releaseStreams();
    std::optional<Error> error;
    if (!asked) {
        error =
            signal ? disconnectionError(signal->first, signal->second) : disconnectionError("", "");
    }
    // Switching the adapter off ends its links (reason Local, or none from an older BlueZ)
    // before Powered turns false; held a moment, such an end gives way to the adapter's state,
    // which ends every link itself, as CoreBluetooth reports it.
    const bool ambiguous = !asked && (!signal || signal->first == "org.bluez.Reason.Local");
    if (!ambiguous) {
        if (auto d = delegate()) {
            d->didDisconnectPeripheral(*this, self, error ? &*error : nullptr);
        }
        return;
    }
    const std::uint64_t attempt = p.attempts_;
    queue_->after(kLinkEndHold,
                  [weak = weak_from_this(), peripheral = std::weak_ptr(self), error, attempt] {
                      std::shared_ptr<BluezCentralManager> central = weak.lock();
                      std::shared_ptr<BluezPeripheral> target = peripheral.lock();
                      // A new attempt since then has its own outcome.
                      if (!central || !target || target->attempts_ != attempt) {
                          return;
                      }
                      if (auto d = central->delegate()) {
                          d->didDisconnectPeripheral(*central, target, error ? &*error : nullptr);
                      }
                  });
}

void BluezCentralManager::report(BluezPeripheral &p) {
    if (scanServices_ && !advertisesAny(p.info, *scanServices_)) {
        return;
    }
    if (auto d = delegate()) {
        // Built in the peripheral's own, whose storage is kept from one report to the next.
        // Events reach the central only from its serial queue, so no report of this
        // peripheral starts while the delegate still reads the last one.
        fillAdvertisement(p.advertisement_, p.info);
        d->didDiscoverPeripheral(*this, p.shared_from_this(), p.advertisement_,
                                 p.info.rssi.value_or(kNoRssi));
    }
}

void BluezCentralManager::reportCached() {
    // Reporting may not change the table, but the delegate's work may; walk a copy.
    std::vector<std::shared_ptr<BluezPeripheral>> heard;
    for (const auto &entry : devices_) {
        if (entry.second->info.adapter == adapter_ && entry.second->info.rssi) {
            heard.push_back(entry.second);
        }
    }
    for (const auto &p : heard) {
        if (scanning_) {
            report(*p);
        }
    }
}

std::shared_ptr<BluezPeripheral> BluezCentralManager::deviceFor(const std::string &path,
                                                                const DeviceInfo &info) {
    auto adapter = adapters_.find(info.adapter);
    const std::string adapterAddress =
        adapter != adapters_.end() && !adapter->second.address.empty()
            ? adapter->second.address
            : lastComponent(info.adapter);
    const std::string deviceAddress = !info.address.empty() ? info.address : addressFromPath(path);
    const Identifier identifier = peripheralIdentifier(adapterAddress, deviceAddress);
    std::weak_ptr<BluezPeripheral> &slot = byIdentifier_[identifier.bytes()];
    std::shared_ptr<BluezPeripheral> p = slot.lock();
    if (!p) {
        p = std::make_shared<BluezPeripheral>(weak_from_this(), identifier);
        slot = p;
    }
    return p;
}

void BluezCentralManager::chooseAdapter() {
    if (adapter_.empty() && !adapters_.empty()) {
        adapter_ = adapters_.begin()->first;
    }
}

void BluezCentralManager::updateState() {
    switch (status_) {
        case BusStatus::Connecting:
            setState(kStateUnknown);
            return;
        case BusStatus::Unavailable:
        case BusStatus::NoService:
            setState(kStateUnsupported);
            return;
        case BusStatus::AccessDenied:
            setState(kStateUnauthorized);
            return;
        case BusStatus::ServiceLost:
            setState(kStateResetting);
            return;
        case BusStatus::Ready:
            break;
    }
    auto adapter = adapters_.find(adapter_);
    if (adapter == adapters_.end()) {
        setState(kStateUnsupported);
        return;
    }
    setState(adapter->second.powered ? kStatePoweredOn : kStatePoweredOff);
}

void BluezCentralManager::setState(ManagerState state) {
    if (state_.load() == state) {
        return;
    }
    state_.store(state);
    if (state != kStatePoweredOn && scanning_) {
        // BlueZ ends discovery with the adapter; the central asks again when it is back.
        scanning_ = false;
        if (loop_ != nullptr) {
            loop_->setScan(client_, std::nullopt);
        }
    }
    if (auto d = delegate()) {
        d->centralManagerDidUpdateState(*this);
    }
}

void BluezCentralManager::servicesChanged(
    const std::string &device, const std::vector<std::shared_ptr<Service>> &invalidated) {
    std::shared_ptr<BluezPeripheral> p = peripheralAt(device);
    if (!p || p->state_ != kPeripheralConnected) {
        return;
    }
    // Only a table the central has been given can change under it: a service that went was
    // in it (the caller has checked), a new one came after it. bluetoothd exports an unbonded
    // device's services on each connection, before the table is asked for.
    if (invalidated.empty() && p->shownTable_ == 0) {
        return;
    }
    // BlueZ takes a device's services away before it reports the end of its link (or the
    // device's or the adapter's removal); held a moment, a change that only came with the
    // link's end is not told.
    const std::uint64_t attempt = p->attempts_;
    const std::uint64_t table = p->shownTable_;
    queue_->after(kLinkEndHold, [weak = weak_from_this(), peripheral = std::weak_ptr(p),
                                 invalidated, attempt, table] {
        std::shared_ptr<BluezCentralManager> central = weak.lock();
        std::shared_ptr<BluezPeripheral> target = peripheral.lock();
        // A new service that a table handed out since then already holds is no change.
        if (!central || !target || target->attempts_ != attempt ||
            target->state_ != kPeripheralConnected || target->servicesWanted_ ||
            (invalidated.empty() && target->shownTable_ != table)) {
            return;
        }
        if (auto d = target->delegate()) {
            d->didModifyServices(target, invalidated);
        }
    });
}

std::vector<std::shared_ptr<BluezService>> BluezCentralManager::servicesOf(
    const std::string &device) const {
    std::vector<std::shared_ptr<BluezService>> out;
    // By path, which BlueZ numbers by handle: the peripheral's own order.
    for (const auto &entry : services_) {
        if (entry.second->info.device == device && entry.second->info.uuid) {
            out.push_back(entry.second);
        }
    }
    return out;
}

std::vector<std::shared_ptr<Characteristic>> BluezCentralManager::characteristicsOf(
    const std::string &service) const {
    std::vector<std::shared_ptr<Characteristic>> out;
    for (const auto &entry : characteristics_) {
        if (entry.second->info.service == service && entry.second->info.uuid) {
            out.push_back(entry.second);
        }
    }
    return out;
}

}  // namespace zo::bt::bluez
