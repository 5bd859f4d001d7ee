#pragma once

// A stand-in for Avahi's client libraries, loaded in their place through the backend's table
// (name this library's path for both sonames). Its event loop runs only when a test turns it,
// on the test's own thread, which thereby plays Avahi's loop thread: a test fires the events a
// daemon would cause by calling the callbacks the backend registered.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/strlst.h>

#include <memory>
#include <string>
#include <vector>

namespace zo::testing::fake_avahi {

enum class Kind { kBrowser, kResolver, kHostResolver };

// One object the backend created on the fake client, with what it asked for.
struct Created {
    Kind kind = Kind::kBrowser;
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
    std::string name;  // kResolver: the instance; kHostResolver: the host
    std::string type;
    std::string domain;
    AvahiProtocol addressProtocol = AVAHI_PROTO_UNSPEC;  // kResolver, kHostResolver
    AvahiLookupFlags flags = AvahiLookupFlags(0);
    void *callback = nullptr;
    void *userdata = nullptr;
    bool freed = false;
    void *handle = nullptr;  // what the backend holds: pass it back to its callback
};

// Runs the loop's watches until none is ready: every task the backend posted so far.
void runLoop();

// Every object created since the last `forget`, in order of creation; freed ones stay listed.
const std::vector<std::shared_ptr<Created>> &created();
void forget();

// The error the next client creation fails with (AVAHI_OK: it succeeds), and the client's
// errno, which the backend reads after a failed call or event.
void setClientNewError(int error);
void setClientErrno(int error);
// Reports the client's failure to the backend, as Avahi does when the daemon goes away.
void failClient(int error);

// The events, each on the object `of` (its handle and its callback).
void browserEvent(const Created &of, AvahiIfIndex interface, AvahiBrowserEvent event,
                  const char *name, const char *type, const char *domain);
void resolverEvent(const Created &of, AvahiIfIndex interface, AvahiProtocol protocol,
                   AvahiResolverEvent event, const char *name, const char *type, const char *domain,
                   const char *host, const AvahiAddress *address, std::uint16_t port,
                   AvahiStringList *txt);
void hostEvent(const Created &of, AvahiIfIndex interface, AvahiResolverEvent event,
               const char *host, const AvahiAddress *address);

// A string list as Avahi builds one: the last string added comes first. Freed with `freeList`.
AvahiStringList *stringList(const std::vector<std::string> &inRecordOrder);
void freeList(AvahiStringList *list);

}  // namespace zo::testing::fake_avahi
