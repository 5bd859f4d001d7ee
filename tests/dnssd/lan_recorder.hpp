#pragma once

// Records what the dnssd callbacks receive, through their context pointer.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zo/dnssd/address.hpp"
#include "zo/dnssd/service.hpp"

namespace zo::dnssd::testing {

struct Reply {
    ServiceRef ref = nullptr;
    Flags flags = 0;
    std::uint32_t interfaceIndex = 0;
    ErrorType error = 0;
    std::string name;  // browse: instance name; resolve: full name; address: host name
    std::string regtype;
    std::string domain;
    std::string host;  // resolve: host target
    std::uint8_t portBytes[2] = {0, 0};
    std::vector<std::uint8_t> txt;
    std::optional<SocketAddress> address;
};

struct Recorder {
    std::vector<Reply> replies;
    // Called from inside a reply, after it was recorded.
    void (*then)(Recorder &, ServiceRef) = nullptr;

    static void onBrowse(ServiceRef ref, Flags flags, std::uint32_t interfaceIndex, ErrorType error,
                         const char *name, const char *regtype, const char *domain, void *context) {
        auto &self = *static_cast<Recorder *>(context);
        Reply r;
        r.ref = ref;
        r.flags = flags;
        r.interfaceIndex = interfaceIndex;
        r.error = error;
        r.name = name;
        r.regtype = regtype;
        r.domain = domain;
        self.record(r);
    }

    static void onResolve(ServiceRef ref, Flags flags, std::uint32_t interfaceIndex,
                          ErrorType error, const char *fullname, const char *host,
                          std::uint16_t port, std::uint16_t txtLen, const unsigned char *txt,
                          void *context) {
        auto &self = *static_cast<Recorder *>(context);
        Reply r;
        r.ref = ref;
        r.flags = flags;
        r.interfaceIndex = interfaceIndex;
        r.error = error;
        r.name = fullname;
        r.host = host;
        std::memcpy(r.portBytes, &port, 2);
        if (txtLen > 0) {
            r.txt.assign(txt, txt + txtLen);
        }
        self.record(r);
    }

    static void onAddress(ServiceRef ref, Flags flags, std::uint32_t interfaceIndex,
                          ErrorType error, const char *hostname, const SocketAddress *address,
                          std::uint32_t /*ttl*/, void *context) {
        auto &self = *static_cast<Recorder *>(context);
        Reply r;
        r.ref = ref;
        r.flags = flags;
        r.interfaceIndex = interfaceIndex;
        r.error = error;
        r.name = hostname;
        if (address != nullptr) {
            r.address = *address;
        }
        self.record(r);
    }

private:
    void record(const Reply &r) {
        replies.push_back(r);
        if (then != nullptr) {
            then(*this, r.ref);
        }
    }
};

}  // namespace zo::dnssd::testing
