#pragma once

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <array>
#include <memory>
#include <string>

#include "zo/dnssd/avahi/reply_relay.hpp"
#include "zo/dnssd/service.hpp"

namespace zo::dnssd::avahi {

enum class QueryKind { kBrowse, kResolve, kAddress };

// A service whose resolve named a host: resolving it again brings the host's address from the
// daemon's cache at once, where a new host lookup waits on the daemon for ~10 ms.
struct ServiceOfHost {
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
    std::string name;
    std::string type;
    std::string domain;
};

// One started query: what its replies are handed to, and the Avahi objects that produce them.
// Avahi's callbacks get the query as their user data; the objects are freed before it goes.
struct Query {
    QueryKind kind = QueryKind::kBrowse;
    ServiceRef ref = nullptr;  // the handle given out, valid until the relay has ended
    void *context = nullptr;
    BrowseReply browseReply = nullptr;
    ResolveReply resolveReply = nullptr;
    GetAddrInfoReply addressReply = nullptr;
    std::shared_ptr<ReplyRelay> relay = ReplyRelay::make();
    std::string host;  // kAddress: the host looked up, without its final dot

    // On the event loop thread only.
    AvahiClient *client = nullptr;
    AvahiServiceBrowser *browser = nullptr;
    // kResolve: the service's resolver. kAddress: a resolver of the service that named the
    // host (with its address), beside the host lookups.
    AvahiServiceResolver *resolver = nullptr;
    std::array<AvahiHostNameResolver *, 2> hostResolvers{};  // IPv4, IPv6
};

// Avahi's callbacks, run on its event loop thread: each posts one reply through the relay.
void onBrowse(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
              AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
              AvahiLookupResultFlags flags, void *userdata);
void onResolve(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
               AvahiResolverEvent event, const char *name, const char *type, const char *domain,
               const char *hostName, const AvahiAddress *address, std::uint16_t port,
               AvahiStringList *txt, AvahiLookupResultFlags flags, void *userdata);
void onHostName(AvahiHostNameResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                AvahiResolverEvent event, const char *name, const AvahiAddress *address,
                AvahiLookupResultFlags flags, void *userdata);
// The address of an address query's service resolver: one more address reply when it names the
// host looked up; nothing otherwise (the host lookups answer for themselves).
void onServiceAddress(AvahiServiceResolver *resolver, AvahiIfIndex interface,
                      AvahiProtocol protocol, AvahiResolverEvent event, const char *name,
                      const char *type, const char *domain, const char *hostName,
                      const AvahiAddress *address, std::uint16_t port, AvahiStringList *txt,
                      AvahiLookupResultFlags flags, void *userdata);

// The host name as a key: without its final dot, ASCII letters in lower case (DNS names
// compare without case).
std::string hostKey(const char *hostName);

// Posts the one error reply of the query's kind.
void postError(const Query &query, ErrorType error);
// The client is gone, and its objects with it: the query forgets them.
void forgetObjects(Query &query);
// The same, and the query gets an error reply.
void clientLost(Query &query, ErrorType error);

}  // namespace zo::dnssd::avahi
