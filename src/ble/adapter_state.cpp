#include "adapter_state.hpp"

namespace zo {

std::optional<std::int32_t> reportedState(std::int64_t state) {
    switch (state) {
        case 2:  // unsupported
        case 4:  // powered off
            return kPublicOff;
        case 3:    // unauthorized
        case 100:  // usage description missing
            return kPublicUnauthorized;
        case 5:  // powered on
            return kPublicReady;
        default:
            return std::nullopt;
    }
}

std::int32_t publicState(std::int64_t state) {
    return reportedState(state).value_or(kPublicUnknown);
}

const char *stateName(std::int64_t state) {
    switch (state) {
        case 0:
            return "unknown";
        case 1:
            return "resetting";
        case 2:
            return "unsupported";
        case 3:
            return "unauthorized";
        case 4:
            return "powered_off";
        case 5:
            return "powered_on";
        case 100:
            return "missing_usage_description";
        default:
            return "not_started";
    }
}

const char *adapterReason(std::int64_t state) {
    switch (state) {
        case 1:
            return "adapter reset";
        case 2:
            return "unsupported";
        case 3:
        case 100:
            return "unauthorized";
        default:
            return "adapter off";
    }
}

const char *authorizationName(std::int64_t authorization) {
    switch (authorization) {
        case 1:
            return "restricted";
        case 2:
            return "denied";
        case 3:
            return "allowed";
        default:
            return "not_determined";
    }
}

}  // namespace zo
