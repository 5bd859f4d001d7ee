#include <utility>

#include "ble/zo_ble_central.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"

namespace zo {

void ZoBleCentral::connect(std::string id) {
    post([this, id = std::move(id)] { reportConnection(id, false, "unknown device"); });
}

void ZoBleCentral::disconnect(std::string) {
    post([] {});
}

// Stand-ins until the connection lifecycle lands.
void ZoBleCentral::connectNow(const std::string &id) {
    reportConnection(id, false, "unknown device");
}

void ZoBleCentral::dropLink(const std::string &id, const std::string &reason) {
    _connected.erase(id);
    _connecting.erase(id);
    reportConnection(id, false, reason);
}

void ZoBleCentral::reportConnection(const std::string &id, bool connected,
                                    const std::string &reason) {
    _emitter->emit("connection_changed", engineString(id), connected, engineString(reason));
}

void ZoBleCentral::didConnectPeripheral(bt::CentralManager &,
                                        const std::shared_ptr<bt::Peripheral> &) {}
void ZoBleCentral::didFailToConnectPeripheral(bt::CentralManager &,
                                              const std::shared_ptr<bt::Peripheral> &,
                                              const bt::Error *) {}
void ZoBleCentral::didDisconnectPeripheral(bt::CentralManager &,
                                           const std::shared_ptr<bt::Peripheral> &,
                                           const bt::Error *) {}

}  // namespace zo
