// Address text through the system's inet_ntop, which every backend's platform provides.
#include <arpa/inet.h>
#include <sys/socket.h>

#include "zo/dnssd/address.hpp"

namespace zo::dnssd {

const char *inetNtop(AddressFamily family, const std::uint8_t *src, char *dst, std::size_t size) {
    if (src == nullptr || dst == nullptr) {
        return nullptr;
    }
    int af = 0;
    switch (family) {
        case AddressFamily::kInet:
            af = AF_INET;
            break;
        case AddressFamily::kInet6:
            af = AF_INET6;
            break;
        case AddressFamily::kOther:
            return nullptr;
    }
    return ::inet_ntop(af, src, dst, static_cast<socklen_t>(size));
}

}  // namespace zo::dnssd
