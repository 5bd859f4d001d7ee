// The dnssd operations over Avahi's client library (Linux). A start hands its query to the
// event loop and returns; the loop creates the query's Avahi objects on the process's one
// client, and a failure comes back as the query's error reply, as dns_sd may deliver one
// later. Ending a query drops its replies at once and leaves the freeing to the loop.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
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

using avahi::AvahiApi;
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

// Frees the query's Avahi objects, one call to the daemon each. A daemon that does not answer
// takes the client with it, and the objects left with the client; false then (the query has
// had its error reply with the client's loss).
bool freeObjects(EventLoop &loop, Query &query) {
    const AvahiApi &api = loop.api();
    auto release = [&](auto *&object, auto freeFunction) {
        if (object == nullptr) {
            return;
        }
        auto *taken = object;
        object = nullptr;
        const EventLoop::Clock::time_point began = EventLoop::Clock::now();
        loop.checked(began, freeFunction(taken));
    };
    release(query.browser, api.service_browser_free);
    release(query.resolver, api.service_resolver_free);
    for (AvahiHostNameResolver *&resolver : query.hostResolvers) {
        release(resolver, api.host_name_resolver_free);
    }
    const bool kept = query.client != nullptr;
    query.client = nullptr;
    return kept;
}

// On the loop: creates the query's objects with `create`, which returns AVAHI_OK or the error
// (objects it made before failing stay in the query and are freed here).
template <class Create>
void createOnLoop(EventLoop &loop, Query &query, const Create &create) {
    if (query.relay->ended()) {
        return;
    }
    int avahiError = AVAHI_OK;
    AvahiClient *client = loop.client(&avahiError);
    if (client == nullptr) {
        postError(query, avahi::failureCode(avahiError));
        return;
    }
    // Listed before the call, so that a client given up during it takes the query along.
    query.client = client;
    loop.add(&query);
    const EventLoop::Clock::time_point began = EventLoop::Clock::now();
    avahiError = loop.checked(began, create(loop, client, query));
    if (avahiError == AVAHI_OK || query.client == nullptr) {
        return;  // started, or the client went and the error reply is on its way
    }
    if (!freeObjects(loop, query)) {
        return;  // a free gave the client up, and the query its one error reply
    }
    loop.remove(&query);
    postError(query, avahi::failureCode(avahiError));
}

// Gives the query its handle and hands the creation to the loop.
template <class Create>
ErrorType start(ServiceRef *sdRef, std::shared_ptr<Query> query, Create create) {
    EventLoop *loop = EventLoop::shared();
    if (loop == nullptr) {
        *sdRef = nullptr;
        return kErrServiceNotRunning;
    }
    auto *record = new ServiceRefRecord{query};
    query->ref = record;
    loop->post([loop, query = std::move(query), create = std::move(create)] {
        createOnLoop(*loop, *query, create);
    });
    *sdRef = record;
    return kErrNoError;
}

std::shared_ptr<Query> makeQuery(avahi::QueryKind kind, void *context) {
    auto query = std::make_shared<Query>();
    query->kind = kind;
    query->context = context;
    return query;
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
    const AvahiApi *avahi = avahi::avahiApi();
    if (avahi == nullptr) {
        *sdRef = nullptr;
        return kErrServiceNotRunning;
    }
    // The daemon's own checks, made here so that a malformed request is refused at once.
    if (!avahi->is_valid_service_type_generic(regtype) ||
        (domain != nullptr && !avahi->is_valid_domain_name(domain))) {
        *sdRef = nullptr;
        return kErrBadParam;
    }
    auto query = makeQuery(avahi::QueryKind::kBrowse, context);
    query->browseReply = callBack;
    return start(sdRef, std::move(query),
                 [interface, type = std::string(regtype),
                  domain = domain != nullptr ? std::optional<std::string>(domain) : std::nullopt](
                     EventLoop &loop, AvahiClient *client, Query &q) {
                     const AvahiApi &api = loop.api();
                     q.browser =
                         api.service_browser_new(client, interface, AVAHI_PROTO_UNSPEC,
                                                 type.c_str(), domain ? domain->c_str() : nullptr,
                                                 AvahiLookupFlags(0), avahi::onBrowse, &q);
                     return q.browser != nullptr ? int{AVAHI_OK} : api.client_errno(client);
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
    auto query = makeQuery(avahi::QueryKind::kResolve, context);
    query->resolveReply = callBack;
    return start(sdRef, std::move(query),
                 [interface, name = std::string(name), type = std::string(regtype),
                  domain = domain != nullptr ? std::optional<std::string>(domain) : std::nullopt](
                     EventLoop &loop, AvahiClient *client, Query &q) {
                     const AvahiApi &api = loop.api();
                     // The addresses come from the address lookup that follows, as with dns_sd.
                     q.resolver = api.service_resolver_new(
                         client, interface, AVAHI_PROTO_UNSPEC, name.c_str(), type.c_str(),
                         domain ? domain->c_str() : nullptr, AVAHI_PROTO_UNSPEC,
                         AVAHI_LOOKUP_NO_ADDRESS, avahi::onResolve, &q);
                     return q.resolver != nullptr ? int{AVAHI_OK} : api.client_errno(client);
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
    auto query = makeQuery(avahi::QueryKind::kAddress, context);
    query->addressReply = callBack;
    query->host = avahi::hostKey(hostname);
    return start(sdRef, std::move(query),
                 [interface, host = std::string(hostname), ipv4, ipv6](
                     EventLoop &loop, AvahiClient *client, Query &q) {
                     const AvahiApi &api = loop.api();
                     // The service that named the host, resolved again, has its address now;
                     // only an extra, so its failure is no error.
                     if (auto service = loop.takeService(q.host)) {
                         q.resolver = api.service_resolver_new(
                             client, service->interface, service->protocol, service->name.c_str(),
                             service->type.c_str(), service->domain.c_str(), AVAHI_PROTO_UNSPEC,
                             AvahiLookupFlags(0), avahi::onServiceAddress, &q);
                     }
                     // One resolver per address family; each asks over every protocol the
                     // daemon uses.
                     const AvahiProtocol families[2] = {AVAHI_PROTO_INET, AVAHI_PROTO_INET6};
                     const bool wanted[2] = {ipv4, ipv6};
                     for (std::size_t i = 0; i < 2; ++i) {
                         if (!wanted[i]) {
                             continue;
                         }
                         q.hostResolvers[i] = api.host_name_resolver_new(
                             client, interface, AVAHI_PROTO_UNSPEC, host.c_str(), families[i],
                             AvahiLookupFlags(0), avahi::onHostName, &q);
                         if (q.hostResolvers[i] == nullptr) {
                             return api.client_errno(client);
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
    // First, so that no reply runs once this returns, even one Avahi is delivering right now.
    query->relay->end();
    delete sdRef;
    // A query only exists once the loop does.
    EventLoop *loop = EventLoop::shared();
    loop->post([loop, query = std::move(query)] {
        freeObjects(*loop, *query);
        loop->remove(query.get());
    });
}

const char *errorDescription(ErrorType errorCode) {
    return avahi::avahiErrorDescription(errorCode);
}

}  // namespace zo::dnssd
