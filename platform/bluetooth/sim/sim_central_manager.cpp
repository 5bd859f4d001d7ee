// The simulated CBCentralManager.
#include <algorithm>

#include "world.hpp"
#include "zo/bluetooth/required_queue.hpp"

namespace zo::bt {

std::shared_ptr<CentralManager> CentralManager::create(
    std::weak_ptr<CentralManagerDelegate> delegate, std::shared_ptr<dispatch::Queue> queue,
    const CentralManagerOptions &options) {
    using namespace sim;
    requireQueue(queue.get());
    detail::World &w = detail::world();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto manager = std::make_shared<detail::SimCentralManager>(
        w.nextManager++, w.epoch, std::move(delegate), std::move(queue), options.showPowerAlert);
    w.managers.push_back(manager);
    Call call;
    call.kind = CallKind::CreateManager;
    call.manager = manager->id();
    call.showPowerAlert = options.showPowerAlert;
    w.calls.push_back(call);
    // The first report follows creation, with the state the adapter has now.
    manager->postState(w.state);
    return manager;
}

Authorization CentralManager::authorization() {
    sim::detail::World &w = sim::detail::world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.authorization;
}

}  // namespace zo::bt

namespace zo::bt::sim::detail {

bool SimCentralManager::accept(World &w, Call &call, bool valid) {
    if (!live(w)) {
        return false;
    }
    call.manager = id_;
    call.accepted = valid && poweredOn(w);
    w.calls.push_back(call);
    return call.accepted;
}

std::shared_ptr<SimPeripheral> SimCentralManager::own(
    const std::shared_ptr<Peripheral> &peripheral) const {
    auto p = std::dynamic_pointer_cast<SimPeripheral>(peripheral);
    if (!p) {
        return nullptr;
    }
    auto it = peripherals_.find(p->identifier().bytes());
    return it != peripherals_.end() && it->second == p ? p : nullptr;
}

ManagerState SimCentralManager::state() const {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return reported_;
}

void SimCentralManager::scanForPeripherals(const std::optional<std::vector<Uuid>> &services,
                                           const ScanOptions &options) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Call call;
    call.kind = CallKind::ScanForPeripherals;
    call.services = services;
    call.allowDuplicates = options.allowDuplicates;
    if (!accept(w, call, true)) {
        return;
    }
    // A new start replaces the running scan's parameters and forgets what it delivered.
    scanning_ = true;
    scanServices_ = services;
    allowDuplicates_ = options.allowDuplicates;
    delivered_.clear();
}

bool SimCentralManager::isScanning() const {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return live(w) && scanning_;
}

void SimCentralManager::stopScan() {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Call call;
    call.kind = CallKind::StopScan;
    accept(w, call, true);
    scanning_ = false;
}

void SimCentralManager::connectPeripheral(const std::shared_ptr<Peripheral> &peripheral) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto p = own(peripheral);
    DeviceState *device = p ? w.device(p->identifier()) : nullptr;
    Call call;
    call.kind = CallKind::Connect;
    if (p) {
        call.peripheral = p->identifier();
    }
    if (!accept(w, call, device != nullptr)) {
        return;
    }
    Link &l = link(p->identifier());
    if (l.phase == Phase::Connected) {
        // Already linked: the platform confirms the link again.
        postConnected(p);
        return;
    }
    if (l.phase == Phase::Connecting) {
        return;  // the attempt under way stands
    }
    l.phase = Phase::Connecting;
    p->setState(kPeripheralConnecting);
    Outstanding o;
    o.request.kind = RequestKind::Connect;
    o.peripheral = p;
    startRequest(w, *this, *device, std::move(o));
}

void SimCentralManager::cancelPeripheralConnection(const std::shared_ptr<Peripheral> &peripheral) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto p = own(peripheral);
    Call call;
    call.kind = CallKind::CancelConnection;
    if (p) {
        call.peripheral = p->identifier();
    }
    if (!accept(w, call, p != nullptr)) {
        return;
    }
    const Link *l = findLink(p->identifier());
    if (l == nullptr || l->phase == Phase::None) {
        return;
    }
    bool pending = l->phase == Phase::Connecting;
    endLink(w, p->identifier());
    if (!pending) {
        p->setState(kPeripheralDisconnecting);
        postDisconnected(p, std::nullopt);
        return;
    }
    const DeviceState *device = w.device(p->identifier());
    switch (device != nullptr ? device->spec.cancelReply : CancelReply::Disconnected) {
        case CancelReply::Disconnected:
            postDisconnected(p, std::nullopt);
            break;
        case CancelReply::FailedToConnect:
            postFailed(p, std::nullopt);
            break;
        case CancelReply::ConnectedAnyway:
            link(p->identifier()).phase = Phase::Connected;
            postConnected(p);
            break;
        case CancelReply::Nothing:
            p->setState(kPeripheralDisconnected);
            break;
    }
}

std::vector<std::shared_ptr<Peripheral>> SimCentralManager::retrievePeripheralsWithIdentifiers(
    const std::vector<Identifier> &identifiers) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    std::vector<std::shared_ptr<Peripheral>> found;
    if (!live(w)) {
        return found;
    }
    Call call;
    call.kind = CallKind::RetrievePeripherals;
    call.identifiers = identifiers;
    call.manager = id_;
    w.calls.push_back(call);
    for (const auto &identifier : identifiers) {
        const DeviceState *device = w.device(identifier);
        if (device != nullptr && device->spec.known) {
            found.push_back(peripheralFor(identifier));
        }
    }
    return found;
}

std::vector<std::shared_ptr<Peripheral>>
SimCentralManager::retrieveConnectedPeripheralsWithServices(const std::vector<Uuid> &services) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    std::vector<std::shared_ptr<Peripheral>> found;
    if (!live(w)) {
        return found;
    }
    Call call;
    call.kind = CallKind::RetrieveConnectedPeripherals;
    call.services = services;
    call.manager = id_;
    w.calls.push_back(call);
    auto managers = w.liveManagers();
    for (const auto &device : w.devices) {
        const Identifier &identifier = device.spec.identifier;
        bool connected = device.spec.connectedElsewhere;
        for (const auto &m : managers) {
            const Link *l = m->findLink(identifier);
            connected = connected || (l != nullptr && l->phase == Phase::Connected);
        }
        bool exposes = std::any_of(device.services.begin(), device.services.end(), [&](auto &s) {
            return std::find(services.begin(), services.end(), s.uuid) != services.end();
        });
        if (connected && exposes) {
            found.push_back(peripheralFor(identifier));
        }
    }
    return found;
}

void SimCentralManager::setDelegate(std::weak_ptr<CentralManagerDelegate> delegate) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (live(w)) {
        // Built in place: the record has nothing to copy.
        Call &call = w.calls.emplace_back();
        call.kind = CallKind::SetManagerDelegate;
        call.manager = id_;
        call.delegateSet = !delegate.expired();
    }
    delegate_ = std::move(delegate);
}

ManagerInfo SimCentralManager::info() const {
    ManagerInfo info;
    info.id = id_;
    info.hasDelegate = !delegate_.expired();
    info.reportedState = reported_;
    info.scanning = scanning_;
    info.scanServices = scanServices_;
    info.allowDuplicates = allowDuplicates_;
    info.showPowerAlert = showPowerAlert_;
    return info;
}

std::shared_ptr<SimPeripheral> SimCentralManager::peripheralFor(const Identifier &identifier) {
    auto &slot = peripherals_[identifier.bytes()];
    if (!slot) {
        slot = std::make_shared<SimPeripheral>(weak_from_this(), identifier);
    }
    return slot;
}

const Link *SimCentralManager::findLink(const Identifier &identifier) const {
    auto it = links_.find(identifier.bytes());
    return it != links_.end() ? &it->second : nullptr;
}

void SimCentralManager::endLink(World &w, const Identifier &identifier) {
    links_.erase(identifier.bytes());
    w.dropRequests(id_, identifier);
}

void SimCentralManager::adapterLost(World &w) {
    scanning_ = false;
    links_.clear();
    for (auto it = w.outstanding.begin(); it != w.outstanding.end();) {
        if (it->second.request.manager == id_) {
            it = w.outstanding.erase(it);
        } else {
            ++it;
        }
    }
}

void SimCentralManager::postState(ManagerState state) {
    post([state](SimCentralManager &m) {
        m.deliver(
            [&] {
                m.reported_ = state;
                if (state != kStatePoweredOn) {
                    // Links are gone; the peripherals learn it with the report.
                    for (auto &[key, p] : m.peripherals_) {
                        (void)key;
                        p->linkEnded();
                    }
                }
            },
            [&](CentralManagerDelegate &d) { d.centralManagerDidUpdateState(m); });
    });
}

void SimCentralManager::postDiagnostic(std::string text) {
    post([text = std::move(text)](SimCentralManager &m) {
        m.deliver([] {},
                  [&](CentralManagerDelegate &d) { d.centralManagerDidReportDiagnostic(m, text); });
    });
}

bool SimCentralManager::offer(DeviceState &device, const AdvertisementData &data,
                              std::int32_t rssi) {
    if (!scanning_) {
        return false;
    }
    if (scanServices_ && !scanServices_->empty()) {
        auto wanted = [&](const std::optional<std::vector<Uuid>> &list) {
            return list && std::any_of(list->begin(), list->end(), [&](const Uuid &u) {
                       return std::find(scanServices_->begin(), scanServices_->end(), u) !=
                              scanServices_->end();
                   });
        };
        if (!wanted(data.serviceUuids) && !wanted(data.overflowServiceUuids)) {
            return false;
        }
    }
    const Identifier &identifier = device.spec.identifier;
    if (!allowDuplicates_ && !delivered_.insert(identifier.bytes()).second) {
        return false;
    }
    device.spec.known = true;
    auto p = peripheralFor(identifier);
    post([p, data, rssi](SimCentralManager &m) {
        m.deliver([] {},
                  [&](CentralManagerDelegate &d) { d.didDiscoverPeripheral(m, p, data, rssi); });
    });
    return true;
}

void SimCentralManager::postConnected(const std::shared_ptr<SimPeripheral> &peripheral) {
    post([peripheral](SimCentralManager &m) {
        m.deliver([&] { peripheral->setState(kPeripheralConnected); },
                  [&](CentralManagerDelegate &d) { d.didConnectPeripheral(m, peripheral); });
    });
}

void SimCentralManager::postFailed(const std::shared_ptr<SimPeripheral> &peripheral,
                                   std::optional<Error> error) {
    post([peripheral, error](SimCentralManager &m) {
        m.deliver([&] { peripheral->linkEnded(); },
                  [&](CentralManagerDelegate &d) {
                      d.didFailToConnectPeripheral(m, peripheral, error ? &*error : nullptr);
                  });
    });
}

void SimCentralManager::postDisconnected(const std::shared_ptr<SimPeripheral> &peripheral,
                                         std::optional<Error> error) {
    post([peripheral, error](SimCentralManager &m) {
        m.deliver([&] { peripheral->linkEnded(); },
                  [&](CentralManagerDelegate &d) {
                      d.didDisconnectPeripheral(m, peripheral, error ? &*error : nullptr);
                  });
    });
}

}  // namespace zo::bt::sim::detail
