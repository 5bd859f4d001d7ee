#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zo::dnssd {

// The address families an address reply can carry; the backend maps the system's own values.
enum class AddressFamily : std::uint8_t { kOther = 0, kInet = 4, kInet6 = 6 };

// A socket address as an address reply carries it (struct sockaddr_in / sockaddr_in6): the
// address bytes in network order, 4 of them for kInet, 16 for kInet6.
struct SocketAddress {
    AddressFamily family = AddressFamily::kOther;
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t scopeId = 0;  // sin6_scope_id; not part of the text form
};

// INET_ADDRSTRLEN and INET6_ADDRSTRLEN.
inline constexpr std::size_t kInetAddrStrLen = 16;
inline constexpr std::size_t kInet6AddrStrLen = 46;

// inet_ntop: writes the standard text form of the address (dotted decimal; IPv6 without a scope
// suffix) into `dst` and returns `dst`, or returns null when the family is unknown or the buffer
// is too small.
const char *inetNtop(AddressFamily family, const std::uint8_t *src, char *dst, std::size_t size);

}  // namespace zo::dnssd
