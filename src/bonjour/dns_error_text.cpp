#include "bonjour/dns_error_text.hpp"

namespace zo {

std::string dnsErrorText(std::int32_t code) {
    switch (code) {
        case -65570:
            return "local network access denied";
        case -65568:
            return "timeout";
        case -65563:
            return "mDNSResponder not running";
        case -65554:
            return "no such record";
        case -65540:
            return "bad parameter (service type?)";
        default:
            return "dns_sd error " + std::to_string(code);
    }
}

}  // namespace zo
