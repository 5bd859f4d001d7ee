#include <utility>

#include "ble/zo_ble_central.hpp"

namespace zo {

void ZoBleCentral::startScan(std::vector<std::string>) {
    post([] {});
}

void ZoBleCentral::stopScan() {
    post([] {});
}

void ZoBleCentral::didDiscoverPeripheral(bt::CentralManager &,
                                         const std::shared_ptr<bt::Peripheral> &,
                                         const bt::AdvertisementData &, std::int32_t) {}

}  // namespace zo
