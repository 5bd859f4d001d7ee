#include "ble/zo_ble_central.hpp"

#include <utility>

#include "core/emitter.hpp"

namespace zo {

std::shared_ptr<ZoBleCentral> ZoBleCentral::initWithEmitter(std::shared_ptr<Emitter> emitter) {
    return std::shared_ptr<ZoBleCentral>(new ZoBleCentral(std::move(emitter)));
}

ZoBleCentral::ZoBleCentral(std::shared_ptr<Emitter> emitter)
    : _emitter(std::move(emitter)), _queue(dispatch::makeSerialQueue("com.zo.ble.central")) {}

ZoBleCentral::~ZoBleCentral() = default;

void ZoBleCentral::requestPermission() {
    post([] {});
}

void ZoBleCentral::centralManagerDidUpdateState(bt::CentralManager &) {}

void ZoBleCentral::shutdown() {
    _queue->sync([] {});
}

}  // namespace zo
