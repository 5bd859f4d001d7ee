// The fake's Avahi functions (with the signatures of Avahi's headers) and its controls.
#include "fake_avahi.hpp"

#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using zo::testing::fake_avahi::Created;
using zo::testing::fake_avahi::Kind;

struct Watch {
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
};

struct Fake {
    AvahiPoll poll{};
    std::vector<std::unique_ptr<Watch>> watches;
    std::vector<std::shared_ptr<Created>> created;
    int clientNewError = AVAHI_OK;
    int clientErrno = AVAHI_OK;
    AvahiClientCallback clientCallback = nullptr;
    void *clientUserdata = nullptr;
};

Fake &fake() {
    static Fake instance;
    return instance;
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent, AvahiWatchCallback callback,
                     void *userdata) {
    fake().watches.push_back(std::make_unique<Watch>(Watch{fd, callback, userdata}));
    return reinterpret_cast<AvahiWatch *>(fake().watches.back().get());
}

template <class Handle>
Handle *make(Created created) {
    auto object = std::make_shared<Created>(std::move(created));
    object->handle = object.get();
    fake().created.push_back(object);
    return static_cast<Handle *>(object->handle);
}

int release(void *handle) {
    static_cast<Created *>(handle)->freed = true;
    return AVAHI_OK;
}

char clientObject;
AvahiClient *const kClient = reinterpret_cast<AvahiClient *>(&clientObject);

std::string text(const char *s) {
    return s != nullptr ? s : "";
}

}  // namespace

extern "C" {

// libavahi-common

AvahiThreadedPoll *avahi_threaded_poll_new(void) {
    return reinterpret_cast<AvahiThreadedPoll *>(&fake());
}
void avahi_threaded_poll_free(AvahiThreadedPoll *) {}
const AvahiPoll *avahi_threaded_poll_get(AvahiThreadedPoll *) {
    fake().poll.watch_new = watchNew;
    return &fake().poll;
}
int avahi_threaded_poll_start(AvahiThreadedPoll *) {
    return 0;
}
int avahi_threaded_poll_stop(AvahiThreadedPoll *) {
    return 0;
}
const char *avahi_strerror(int error) {
    static char buffer[32];
    std::snprintf(buffer, sizeof buffer, "fake avahi error %d", error);
    return buffer;
}
int avahi_service_name_join(char *p, size_t size, const char *name, const char *type,
                            const char *domain) {
    const int written = std::snprintf(p, size, "%s.%s.%s", name != nullptr ? name : "", type,
                                      domain != nullptr ? domain : "local");
    return written >= 0 && static_cast<size_t>(written) < size ? 0 : AVAHI_ERR_NO_MEMORY;
}
int avahi_is_valid_service_type_generic(const char *t) {
    return t != nullptr && t[0] == '_';
}
int avahi_is_valid_domain_name(const char *) {
    return 1;
}

// libavahi-client

AvahiClient *avahi_client_new(const AvahiPoll *, AvahiClientFlags, AvahiClientCallback callback,
                              void *userdata, int *error) {
    if (fake().clientNewError != AVAHI_OK) {
        *error = fake().clientNewError;
        return nullptr;
    }
    fake().clientCallback = callback;
    fake().clientUserdata = userdata;
    return kClient;
}
void avahi_client_free(AvahiClient *) {
    // The client's objects go with it.
    for (const auto &object : fake().created) {
        object->freed = true;
    }
    fake().clientCallback = nullptr;
}
int avahi_client_errno(AvahiClient *) {
    return fake().clientErrno;
}

AvahiServiceBrowser *avahi_service_browser_new(AvahiClient *, AvahiIfIndex interface,
                                               AvahiProtocol protocol, const char *type,
                                               const char *domain, AvahiLookupFlags flags,
                                               AvahiServiceBrowserCallback callback,
                                               void *userdata) {
    return make<AvahiServiceBrowser>(Created{Kind::kBrowser, interface, protocol, "", text(type),
                                             text(domain), AVAHI_PROTO_UNSPEC, flags,
                                             reinterpret_cast<void *>(callback), userdata});
}
int avahi_service_browser_free(AvahiServiceBrowser *browser) {
    return release(browser);
}
AvahiClient *avahi_service_browser_get_client(AvahiServiceBrowser *) {
    return kClient;
}

AvahiServiceResolver *avahi_service_resolver_new(AvahiClient *, AvahiIfIndex interface,
                                                 AvahiProtocol protocol, const char *name,
                                                 const char *type, const char *domain,
                                                 AvahiProtocol aprotocol, AvahiLookupFlags flags,
                                                 AvahiServiceResolverCallback callback,
                                                 void *userdata) {
    return make<AvahiServiceResolver>(Created{Kind::kResolver, interface, protocol, text(name),
                                              text(type), text(domain), aprotocol, flags,
                                              reinterpret_cast<void *>(callback), userdata});
}
int avahi_service_resolver_free(AvahiServiceResolver *resolver) {
    return release(resolver);
}
AvahiClient *avahi_service_resolver_get_client(AvahiServiceResolver *) {
    return kClient;
}

AvahiHostNameResolver *avahi_host_name_resolver_new(AvahiClient *, AvahiIfIndex interface,
                                                    AvahiProtocol protocol, const char *name,
                                                    AvahiProtocol aprotocol, AvahiLookupFlags flags,
                                                    AvahiHostNameResolverCallback callback,
                                                    void *userdata) {
    return make<AvahiHostNameResolver>(Created{Kind::kHostResolver, interface, protocol, text(name),
                                               "", "", aprotocol, flags,
                                               reinterpret_cast<void *>(callback), userdata});
}
int avahi_host_name_resolver_free(AvahiHostNameResolver *resolver) {
    return release(resolver);
}
AvahiClient *avahi_host_name_resolver_get_client(AvahiHostNameResolver *) {
    return kClient;
}

}  // extern "C"

namespace zo::testing::fake_avahi {

void runLoop() {
    for (bool ran = true; ran;) {
        ran = false;
        for (const auto &watch : fake().watches) {
            pollfd ready{watch->fd, POLLIN, 0};
            if (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
                watch->callback(reinterpret_cast<AvahiWatch *>(watch.get()), watch->fd,
                                AVAHI_WATCH_IN, watch->userdata);
                ran = true;
            }
        }
    }
}

const std::vector<std::shared_ptr<Created>> &created() {
    return fake().created;
}

void forget() {
    fake().created.clear();
}

void setClientNewError(int error) {
    fake().clientNewError = error;
}

void setClientErrno(int error) {
    fake().clientErrno = error;
}

void failClient(int error) {
    fake().clientErrno = error;
    if (fake().clientCallback != nullptr) {
        fake().clientCallback(kClient, AVAHI_CLIENT_FAILURE, fake().clientUserdata);
    }
}

void browserEvent(const Created &of, AvahiIfIndex interface, AvahiBrowserEvent event,
                  const char *name, const char *type, const char *domain) {
    reinterpret_cast<AvahiServiceBrowserCallback>(of.callback)(
        static_cast<AvahiServiceBrowser *>(of.handle), interface, AVAHI_PROTO_INET, event, name,
        type, domain, AvahiLookupResultFlags(0), of.userdata);
}

void resolverEvent(const Created &of, AvahiIfIndex interface, AvahiProtocol protocol,
                   AvahiResolverEvent event, const char *name, const char *type, const char *domain,
                   const char *host, const AvahiAddress *address, std::uint16_t port,
                   AvahiStringList *txt) {
    reinterpret_cast<AvahiServiceResolverCallback>(of.callback)(
        static_cast<AvahiServiceResolver *>(of.handle), interface, protocol, event, name, type,
        domain, host, address, port, txt, AvahiLookupResultFlags(0), of.userdata);
}

void hostEvent(const Created &of, AvahiIfIndex interface, AvahiResolverEvent event,
               const char *host, const AvahiAddress *address) {
    reinterpret_cast<AvahiHostNameResolverCallback>(of.callback)(
        static_cast<AvahiHostNameResolver *>(of.handle), interface,
        address != nullptr ? address->proto : AVAHI_PROTO_UNSPEC, event, host, address,
        AvahiLookupResultFlags(0), of.userdata);
}

AvahiStringList *stringList(const std::vector<std::string> &inRecordOrder) {
    AvahiStringList *list = nullptr;
    for (const std::string &item : inRecordOrder) {
        // The structure ends in a one-byte array that Avahi allocates to the string's size.
        auto *node =
            static_cast<AvahiStringList *>(std::malloc(sizeof(AvahiStringList) + item.size()));
        node->next = list;
        node->size = item.size();
        std::memcpy(node->text, item.data(), item.size());
        node->text[item.size()] = 0;
        list = node;
    }
    return list;
}

void freeList(AvahiStringList *list) {
    while (list != nullptr) {
        AvahiStringList *next = list->next;
        std::free(list);
        list = next;
    }
}

}  // namespace zo::testing::fake_avahi
