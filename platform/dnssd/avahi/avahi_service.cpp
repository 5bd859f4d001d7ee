// The dnssd operations over Avahi's client library (Linux). Each query creates its Avahi
// objects on the process's one client under the event loop's lock; its replies travel through
// a relay to the queue it is bound to.
#include <avahi-common/error.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "avahi_query.hpp"
#include "event_loop.hpp"
#include "zo/dnssd/avahi/error_codes.hpp"
#include "zo/dnssd/service.hpp"

namespace zo::dnssd {

struct ServiceRefRecord {
    std::shared_ptr<avahi::Query> query;
};

namespace {

using avahi::EventLoop;
using avahi::Query;

// dns_sd's "any interface" is Avahi's "unspecified"; other indexes are the kernel's in both.
bool avahiInterface(std::uint32_t index, AvahiIfIndex *interface) {
    if (index == kInterfaceIndexAny) {
        *interface = AVAHI_IF_UNSPEC;
        return true;
    }
    if (index > static_cast<std::uint32_t>(std::numeric_limits<AvahiIfIndex>::max())) {
        return false;
    }
    *interface = static_cast<AvahiIfIndex>(index);
    return true;
}

// Gives `query` its handle, then creates its Avahi objects with `create`, which returns
// AVAHI_OK or the error, leaving nothing behind on failure.
template <class Create>
ErrorType start(ServiceRef *sdRef, const std::shared_ptr<Query> &query, Create create) {
    auto *record = new ServiceRefRecord{query};
    query->ref = record;
    int avahiError = AVAHI_OK;
    bool started = false;
    {
        EventLoop &loop = EventLoop::shared();
        EventLoop::Lock lock(loop);
        AvahiClient *client = loop.client(&avahiError);
        if (client != nullptr) {
            avahiError = create(client, *query);
            started = avahiError == AVAHI_OK;
            if (started) {
                query->client = client;
                loop.add(query.get());
            }
        }
    }
    if (!started) {
        query->relay->end();
        delete record;
        *sdRef = nullptr;
        const ErrorType error = avahi::fromAvahiError(avahiError);
        return error == kErrNoError ? kErrUnknown : error;
    }
    *sdRef = record;
    return kErrNoError;
}

}  // namespace

ErrorType browse(ServiceRef *sdRef, Flags, std::uint32_t interfaceIndex, const char *regtype,
                 const char *domain, BrowseReply callBack, void *context) {
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    if (sdRef == nullptr || callBack == nullptr || regtype == nullptr) {
        return kErrBadParam;
    }
    if (!avahiInterface(interfaceIndex, &interface)) {
        return kErrBadInterfaceIndex;
    }
    auto query = std::make_shared<Query>();
    query->kind = avahi::QueryKind::kBrowse;
    query->context = context;
    query->browseReply = callBack;
    return start(sdRef, query, [&](AvahiClient *client, Query &q) {
        q.browser = avahi_service_browser_new(client, interface, AVAHI_PROTO_UNSPEC, regtype,
                                              domain, AvahiLookupFlags(0), avahi::onBrowse, &q);
        return q.browser != nullptr ? int{AVAHI_OK} : avahi_client_errno(client);
    });
}

ErrorType resolve(ServiceRef *sdRef, Flags, std::uint32_t interfaceIndex, const char *name,
                  const char *regtype, const char *domain, ResolveReply callBack, void *context) {
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    if (sdRef == nullptr || callBack == nullptr || name == nullptr || regtype == nullptr) {
        return kErrBadParam;
    }
    if (!avahiInterface(interfaceIndex, &interface)) {
        return kErrBadInterfaceIndex;
    }
    auto query = std::make_shared<Query>();
    query->kind = avahi::QueryKind::kResolve;
    query->context = context;
    query->resolveReply = callBack;
    return start(sdRef, query, [&](AvahiClient *client, Query &q) {
        // The addresses come from the address lookup that follows, as with dns_sd.
        q.resolver = avahi_service_resolver_new(client, interface, AVAHI_PROTO_UNSPEC, name,
                                                regtype, domain, AVAHI_PROTO_UNSPEC,
                                                AVAHI_LOOKUP_NO_ADDRESS, avahi::onResolve, &q);
        return q.resolver != nullptr ? int{AVAHI_OK} : avahi_client_errno(client);
    });
}

ErrorType getAddrInfo(ServiceRef *sdRef, Flags, std::uint32_t interfaceIndex, Protocol protocol,
                      const char *hostname, GetAddrInfoReply callBack, void *context) {
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    if (sdRef == nullptr || callBack == nullptr || hostname == nullptr ||
        (protocol & ~(kProtocolIPv4 | kProtocolIPv6)) != 0) {
        return kErrBadParam;
    }
    if (!avahiInterface(interfaceIndex, &interface)) {
        return kErrBadInterfaceIndex;
    }
    // No protocol named: both, as the system would choose on a dual-stack host.
    const bool ipv4 = protocol == 0 || (protocol & kProtocolIPv4) != 0;
    const bool ipv6 = protocol == 0 || (protocol & kProtocolIPv6) != 0;
    auto query = std::make_shared<Query>();
    query->kind = avahi::QueryKind::kAddress;
    query->context = context;
    query->addressReply = callBack;
    return start(sdRef, query, [&](AvahiClient *client, Query &q) {
        // One resolver per address family; each asks over every protocol the daemon uses.
        const AvahiProtocol families[2] = {AVAHI_PROTO_INET, AVAHI_PROTO_INET6};
        const bool wanted[2] = {ipv4, ipv6};
        for (std::size_t i = 0; i < 2; ++i) {
            if (!wanted[i]) {
                continue;
            }
            q.hostResolvers[i] = avahi_host_name_resolver_new(
                client, interface, AVAHI_PROTO_UNSPEC, hostname, families[i], AvahiLookupFlags(0),
                avahi::onHostName, &q);
            if (q.hostResolvers[i] == nullptr) {
                const int error = avahi_client_errno(client);
                avahi::freeObjects(q);
                return error;
            }
        }
        return int{AVAHI_OK};
    });
}

ErrorType setDispatchQueue(ServiceRef sdRef, std::shared_ptr<dispatch::Queue> queue) {
    if (sdRef == nullptr || !sdRef->query->relay->bind(std::move(queue))) {
        return kErrBadParam;
    }
    return kErrNoError;
}

void refDeallocate(ServiceRef sdRef) {
    if (sdRef == nullptr) {
        return;
    }
    std::shared_ptr<Query> query = std::move(sdRef->query);
    // First, so that a reply Avahi is delivering right now is dropped on the queue.
    query->relay->end();
    delete sdRef;
    EventLoop &loop = EventLoop::shared();
    EventLoop::Lock lock(loop);
    loop.remove(query.get());
    avahi::freeObjects(*query);
}

}  // namespace zo::dnssd
