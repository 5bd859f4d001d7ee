#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bonjour/txt_decoding.hpp"
#include "zo/dnssd/service.hpp"

namespace zo {

class ZoBonjourBrowser;

// The record of one announced service instance. Touched only on the browser's queue. It is the
// context of its own resolve and address queries, which end before it leaves the table.
struct ZoBonjourInstance : std::enable_shared_from_this<ZoBonjourInstance> {
    std::weak_ptr<ZoBonjourBrowser> browser;
    std::string name;
    std::string regtype;
    std::string domain;
    std::uint32_t interfaceIndex = 0;  // where the resolve runs
    std::int32_t interfaces = 0;       // how many interfaces announce it now
    dnssd::ServiceRef resolveRef = nullptr;
    dnssd::ServiceRef addrRef = nullptr;
    std::optional<std::string> hostTarget;  // final dot dropped
    std::int32_t port = 0;                  // host byte order
    std::optional<TxtEntries> txt;
    std::optional<std::string> ipv6;  // the best IPv6 text so far
    bool reported = false;
};

}  // namespace zo
