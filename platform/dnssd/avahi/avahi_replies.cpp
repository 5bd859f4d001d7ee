// Avahi's callbacks, which turn its events into dns_sd-shaped replies on the query's queue.
#include <avahi-common/address.h>
#include <avahi-common/domain.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "avahi_query.hpp"
#include "event_loop.hpp"
#include "zo/dnssd/avahi/avahi_api.hpp"
#include "zo/dnssd/avahi/error_codes.hpp"
#include "zo/dnssd/avahi/txt_bytes.hpp"

namespace zo::dnssd::avahi {
namespace {

// Avahi calls these only through functions of the table, so it is there.
const AvahiApi &api() {
    return *avahiApi();
}

std::optional<std::string> copyText(const char *text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

const char *textOf(const std::optional<std::string> &text) {
    return text ? text->c_str() : nullptr;
}

// Avahi's interface is the kernel's index, as dns_sd's is; "unspecified" has no index.
std::uint32_t interfaceIndex(AvahiIfIndex interface) {
    return interface > 0 ? static_cast<std::uint32_t>(interface) : kInterfaceIndexAny;
}

ErrorType clientError(AvahiClient *client) {
    return failureCode(api().client_errno(client));
}

std::uint16_t networkOrder(std::uint16_t port) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(port >> 8),
                                   static_cast<std::uint8_t>(port & 0xFF)};
    std::uint16_t result;
    std::memcpy(&result, bytes, 2);
    return result;
}

std::optional<SocketAddress> socketAddress(const AvahiAddress *address, AvahiIfIndex interface) {
    if (address == nullptr) {
        return std::nullopt;
    }
    SocketAddress result;
    if (address->proto == AVAHI_PROTO_INET) {
        result.family = AddressFamily::kInet;
        std::memcpy(result.bytes.data(), &address->data.ipv4.address, 4);
    } else if (address->proto == AVAHI_PROTO_INET6) {
        result.family = AddressFamily::kInet6;
        std::memcpy(result.bytes.data(), address->data.ipv6.address, 16);
        const bool linkLocal = result.bytes[0] == 0xFE && (result.bytes[1] & 0xC0) == 0x80;
        result.scopeId = linkLocal ? interfaceIndex(interface) : 0;
    }
    return result;
}

void postBrowse(const Query &query, Flags flags, std::uint32_t interface, ErrorType error,
                const char *name, const char *type, const char *domain) {
    query.relay->post([reply = query.browseReply, ref = query.ref, context = query.context, flags,
                       interface, error, name = copyText(name), type = copyText(type),
                       domain = copyText(domain)] {
        reply(ref, flags, interface, error, textOf(name), textOf(type), textOf(domain), context);
    });
}

void postResolve(const Query &query, std::uint32_t interface, ErrorType error, std::string fullName,
                 std::string hostTarget, std::uint16_t port, std::vector<std::uint8_t> txt) {
    query.relay->post([reply = query.resolveReply, ref = query.ref, context = query.context,
                       interface, error, fullName = std::move(fullName),
                       hostTarget = std::move(hostTarget), port, txt = std::move(txt)] {
        reply(ref, 0, interface, error, fullName.c_str(), hostTarget.c_str(), port,
              static_cast<std::uint16_t>(txt.size()), txt.empty() ? nullptr : txt.data(), context);
    });
}

void postAddress(const Query &query, Flags flags, std::uint32_t interface, ErrorType error,
                 const char *hostName, std::optional<SocketAddress> address) {
    query.relay->post([reply = query.addressReply, ref = query.ref, context = query.context, flags,
                       interface, error, hostName = copyText(hostName),
                       address = std::move(address)] {
        reply(ref, flags, interface, error, textOf(hostName), address ? &*address : nullptr, 0,
              context);
    });
}

std::string fullNameOf(const char *name, const char *type, const char *domain) {
    char buffer[AVAHI_DOMAIN_NAME_MAX];
    if (api().service_name_join(buffer, sizeof buffer, name, type, domain) != 0) {
        return {};
    }
    return std::string(buffer) + ".";
}

std::string hostTargetOf(const char *hostName) {
    std::string target = hostName != nullptr ? hostName : "";
    if (target.empty() || target.back() != '.') {
        target += '.';
    }
    return target;
}

}  // namespace

void onBrowse(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol,
              AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
              AvahiLookupResultFlags, void *userdata) {
    const Query &query = *static_cast<Query *>(userdata);
    switch (event) {
        case AVAHI_BROWSER_NEW:
            postBrowse(query, kFlagsAdd, interfaceIndex(interface), kErrNoError, name, type,
                       domain);
            break;
        case AVAHI_BROWSER_REMOVE:
            postBrowse(query, 0, interfaceIndex(interface), kErrNoError, name, type, domain);
            break;
        case AVAHI_BROWSER_FAILURE:
            postBrowse(query, 0, kInterfaceIndexAny,
                       clientError(api().service_browser_get_client(browser)), "", "", "");
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
        case AVAHI_BROWSER_ALL_FOR_NOW:
            break;
    }
}

void onResolve(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
               AvahiResolverEvent event, const char *name, const char *type, const char *domain,
               const char *hostName, const AvahiAddress *, std::uint16_t port, AvahiStringList *txt,
               AvahiLookupResultFlags, void *userdata) {
    const Query &query = *static_cast<Query *>(userdata);
    if (event == AVAHI_RESOLVER_FOUND) {
        EventLoop::shared()->rememberService(
            hostKey(hostName),
            ServiceOfHost{interface, protocol, name != nullptr ? name : "",
                          type != nullptr ? type : "", domain != nullptr ? domain : ""});
        postResolve(query, interfaceIndex(interface), kErrNoError, fullNameOf(name, type, domain),
                    hostTargetOf(hostName), networkOrder(port), txtBytes(txt));
    } else {
        postResolve(query, interfaceIndex(interface),
                    clientError(api().service_resolver_get_client(resolver)), {}, {}, 0, {});
    }
}

void onHostName(AvahiHostNameResolver *resolver, AvahiIfIndex interface, AvahiProtocol,
                AvahiResolverEvent event, const char *name, const AvahiAddress *address,
                AvahiLookupResultFlags, void *userdata) {
    const Query &query = *static_cast<Query *>(userdata);
    if (event == AVAHI_RESOLVER_FOUND) {
        postAddress(query, kFlagsAdd, interfaceIndex(interface), kErrNoError, name,
                    socketAddress(address, interface));
    } else {
        postAddress(query, 0, interfaceIndex(interface),
                    clientError(api().host_name_resolver_get_client(resolver)), name, std::nullopt);
    }
}

void onServiceAddress(AvahiServiceResolver *, AvahiIfIndex interface, AvahiProtocol,
                      AvahiResolverEvent event, const char *, const char *, const char *,
                      const char *hostName, const AvahiAddress *address, std::uint16_t,
                      AvahiStringList *, AvahiLookupResultFlags, void *userdata) {
    const Query &query = *static_cast<Query *>(userdata);
    if (event == AVAHI_RESOLVER_FOUND && address != nullptr && hostKey(hostName) == query.host) {
        postAddress(query, kFlagsAdd, interfaceIndex(interface), kErrNoError, hostName,
                    socketAddress(address, interface));
    }
}

std::string hostKey(const char *hostName) {
    std::string key = hostName != nullptr ? hostName : "";
    if (!key.empty() && key.back() == '.') {
        key.pop_back();
    }
    for (char &c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

void postError(const Query &query, ErrorType error) {
    switch (query.kind) {
        case QueryKind::kBrowse:
            postBrowse(query, 0, kInterfaceIndexAny, error, "", "", "");
            break;
        case QueryKind::kResolve:
            postResolve(query, kInterfaceIndexAny, error, {}, {}, 0, {});
            break;
        case QueryKind::kAddress:
            postAddress(query, 0, kInterfaceIndexAny, error, nullptr, std::nullopt);
            break;
    }
}

void forgetObjects(Query &query) {
    // The client's end frees these.
    query.browser = nullptr;
    query.resolver = nullptr;
    query.hostResolvers = {};
    query.client = nullptr;
}

void clientLost(Query &query, ErrorType error) {
    forgetObjects(query);
    postError(query, error);
}

}  // namespace zo::dnssd::avahi
