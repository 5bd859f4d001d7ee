#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "zo/dnssd/sim.hpp"

namespace zo::dnssd::sim {

std::array<std::uint8_t, 2> portBytes(std::uint16_t port) {
    return {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port & 0xFF)};
}

std::vector<std::uint8_t> txtRecord(const std::vector<std::string> &items) {
    std::vector<std::uint8_t> bytes;
    for (const std::string &item : items) {
        const std::size_t length = item.size() > 255 ? 255 : item.size();
        bytes.push_back(static_cast<std::uint8_t>(length));
        bytes.insert(bytes.end(), item.begin(), item.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return bytes;
}

std::optional<SocketAddress> socketAddress(const std::string &text) {
    SocketAddress address;
    if (::inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
        address.family = AddressFamily::kInet;
        return address;
    }
    if (::inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
        address.family = AddressFamily::kInet6;
        return address;
    }
    return std::nullopt;
}

}  // namespace zo::dnssd::sim
