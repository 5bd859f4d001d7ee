#include <utility>

#include "ble/zo_ble_central.hpp"
#include "core/emitter.hpp"
#include "core/text.hpp"

namespace zo {

void ZoBleCentral::read(std::string id, std::string, std::int32_t op) {
    post([this, id = std::move(id), op] { completeOp(op, id, false, "not connected"); });
}

void ZoBleCentral::write(std::string id, std::string, bt::Bytes, bool, std::int32_t op) {
    post([this, id = std::move(id), op] { completeOp(op, id, false, "not connected"); });
}

void ZoBleCentral::subscribe(std::string id, std::string, bool, std::int32_t op) {
    post([this, id = std::move(id), op] { completeOp(op, id, false, "not connected"); });
}

void ZoBleCentral::completeOp(std::int32_t op, const std::string &device, bool ok,
                              const std::string &error) {
    _emitter->emit("op_completed", engineString(device), op, ok, engineString(error));
}

void ZoBleCentral::didUpdateValueForCharacteristic(const std::shared_ptr<bt::Peripheral> &,
                                                   const std::shared_ptr<bt::Characteristic> &,
                                                   const bt::Error *) {}
void ZoBleCentral::didWriteValueForCharacteristic(const std::shared_ptr<bt::Peripheral> &,
                                                  const std::shared_ptr<bt::Characteristic> &,
                                                  const bt::Error *) {}
void ZoBleCentral::didUpdateNotificationStateForCharacteristic(
    const std::shared_ptr<bt::Peripheral> &, const std::shared_ptr<bt::Characteristic> &,
    const bt::Error *) {}

}  // namespace zo
