#include "ble/adapter_reason.hpp"

#include "ble/zo_ble_central.hpp"

namespace zo {

std::string adapterReason(bt::ManagerState state) {
    switch (state) {
        case bt::kStateResetting:
            return "adapter reset";
        case bt::kStateUnsupported:
            return "unsupported";
        case bt::kStateUnauthorized:
        case ZoBleCentral::kMissingUsageDescription:
            return "unauthorized";
        default:
            return "adapter off";
    }
}

}  // namespace zo
