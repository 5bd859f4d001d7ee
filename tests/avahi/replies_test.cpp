// The Avahi backend's replies, from the events a daemon causes to what the dns_sd callbacks
// receive, against the fake client: no daemon, no thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fake/fake_avahi.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/dispatch/queue.hpp"
#include "zo/dnssd/avahi/avahi_api.hpp"
#include "zo/dnssd/service.hpp"

namespace zo::dnssd {
namespace {

namespace fake = testing::fake_avahi;
namespace manual = dispatch::manual;

const bool kFakeLoaded = avahi::avahiApi(ZO_FAKE_AVAHI, ZO_FAKE_AVAHI) != nullptr;

// Everything one reply carried.
struct Reply {
    ServiceRef ref = nullptr;
    Flags flags = 0;
    std::uint32_t interface = 0;
    ErrorType error = kErrNoError;
    std::optional<std::string> name;  // browse: the instance; address: the host
    std::string hostTarget;
    std::uint16_t port = 0;  // as the callback got it: network byte order
    std::vector<std::uint8_t> txt;
    std::optional<SocketAddress> address;
};

std::vector<Reply> replies;

std::optional<std::string> textOf(const char *text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

void onBrowse(ServiceRef ref, Flags flags, std::uint32_t interface, ErrorType error,
              const char *name, const char *, const char *, void *) {
    replies.push_back(Reply{ref, flags, interface, error, textOf(name), {}, 0, {}, {}});
}
void onResolve(ServiceRef ref, Flags flags, std::uint32_t interface, ErrorType error, const char *,
               const char *host, std::uint16_t port, std::uint16_t txtLength,
               const unsigned char *txt, void *) {
    Reply reply{ref, flags, interface, error, {}, host != nullptr ? host : "(null)", port, {}, {}};
    if (txt != nullptr) {
        reply.txt.assign(txt, txt + txtLength);
    }
    replies.push_back(reply);
}
void onAddress(ServiceRef ref, Flags flags, std::uint32_t interface, ErrorType error,
               const char *host, const SocketAddress *address, std::uint32_t, void *) {
    replies.push_back(Reply{ref,
                            flags,
                            interface,
                            error,
                            textOf(host),
                            {},
                            0,
                            {},
                            address != nullptr ? std::optional(*address) : std::nullopt});
}

AvahiAddress ipv4(const char *text) {
    AvahiAddress address{};
    address.proto = AVAHI_PROTO_INET;
    inet_pton(AF_INET, text, &address.data.ipv4.address);
    return address;
}

AvahiAddress ipv6(const char *text) {
    AvahiAddress address{};
    address.proto = AVAHI_PROTO_INET6;
    inet_pton(AF_INET6, text, address.data.ipv6.address);
    return address;
}

class AvahiReplies : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kFakeLoaded);
        manual::reset();
        replies.clear();
        fake::forget();
        fake::setClientNewError(AVAHI_OK);
        fake::setClientErrno(AVAHI_OK);
    }
    void TearDown() override {
        for (ServiceRef ref : refs) {
            refDeallocate(ref);
        }
        fake::runLoop();
        for (const auto &object : fake::created()) {
            EXPECT_TRUE(object->freed) << "an object outlived its query: " << object->name;
        }
        manual::runUntilIdle();
        manual::reset();
    }

    // Binds the started query to the test's queue and lets the fake loop create its objects.
    ServiceRef started(ErrorType result, const ServiceRef *started) {
        const ServiceRef ref = *started;
        EXPECT_EQ(result, kErrNoError);
        EXPECT_EQ(setDispatchQueue(ref, queue), kErrNoError);
        refs.push_back(ref);
        fake::runLoop();
        return ref;
    }
    ServiceRef startBrowse(std::uint32_t interface = kInterfaceIndexAny) {
        ServiceRef ref = nullptr;
        return started(browse(&ref, 0, interface, "_zo._tcp", nullptr, onBrowse, nullptr), &ref);
    }
    ServiceRef startResolve(std::uint32_t interface = 3) {
        ServiceRef ref = nullptr;
        return started(
            resolve(&ref, 0, interface, "Zo Alpha", "_zo._tcp", "local", onResolve, nullptr), &ref);
    }
    ServiceRef startAddress(const char *host = "zo-peer.local.") {
        ServiceRef ref = nullptr;
        return started(getAddrInfo(&ref, 0, kInterfaceIndexAny, kProtocolIPv4 | kProtocolIPv6, host,
                                   onAddress, nullptr),
                       &ref);
    }
    void end(ServiceRef ref) {
        refs.erase(std::remove(refs.begin(), refs.end(), ref), refs.end());
        refDeallocate(ref);
    }

    // The one object of the kind created last.
    static const fake::Created &last(fake::Kind kind) {
        for (auto at = fake::created().rbegin(); at != fake::created().rend(); ++at) {
            if ((*at)->kind == kind) {
                return **at;
            }
        }
        ADD_FAILURE() << "no such object";
        static const fake::Created none;
        return none;
    }

    static std::vector<Reply> delivered() {
        manual::runUntilIdle();
        std::vector<Reply> out;
        out.swap(replies);
        return out;
    }

    // Resolves "Zo Alpha" with what the daemon found.
    static void found(const char *host, std::uint16_t port, AvahiStringList *txt = nullptr,
                      AvahiIfIndex interface = 3) {
        fake::resolverEvent(last(fake::Kind::kResolver), interface, AVAHI_PROTO_INET,
                            AVAHI_RESOLVER_FOUND, "Zo Alpha", "_zo._tcp", "local", host, nullptr,
                            port, txt);
    }

    std::shared_ptr<dispatch::Queue> queue = dispatch::makeSerialQueue("test.avahi.replies");
    std::vector<ServiceRef> refs;
};

// dns_sd hands the port over in network byte order: its bytes in memory are the high one first.
TEST_F(AvahiReplies, ResolvedPortReachesTheCallbackInNetworkByteOrder) {
    const std::uint16_t ports[] = {7350, 80, 258, 0, 65535, 0x5000};
    for (const std::uint16_t port : ports) {
        const ServiceRef ref = startResolve();
        found("zo-peer.local", port);
        const std::vector<Reply> got = delivered();
        ASSERT_EQ(got.size(), 1u);
        std::uint8_t bytes[2];
        std::memcpy(bytes, &got[0].port, 2);
        EXPECT_EQ(bytes[0], port >> 8) << port;
        EXPECT_EQ(bytes[1], port & 0xFF) << port;
        EXPECT_EQ(ntohs(got[0].port), port);
        end(ref);
    }
}

TEST_F(AvahiReplies, ResolveAsksForTheInstanceAndReportsItsHostTargetWithAFinalDot) {
    const struct {
        const char *avahi;
        const char *target;
    } rows[] = {
        {"zo-peer.local", "zo-peer.local."},
        {"zo-peer.local.", "zo-peer.local."},
        {"", "."},
        {nullptr, "."},
    };
    for (const auto &row : rows) {
        const ServiceRef ref = startResolve(7);
        const fake::Created &resolver = last(fake::Kind::kResolver);
        EXPECT_EQ(resolver.name, "Zo Alpha");
        EXPECT_EQ(resolver.type, "_zo._tcp");
        EXPECT_EQ(resolver.domain, "local");
        EXPECT_EQ(resolver.interface, 7);
        // The addresses come from the address lookup, as with dns_sd.
        EXPECT_NE(resolver.flags & AVAHI_LOOKUP_NO_ADDRESS, 0);
        found(row.avahi, 7350, nullptr, 7);
        const std::vector<Reply> got = delivered();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].ref, ref);
        EXPECT_EQ(got[0].error, kErrNoError);
        EXPECT_EQ(got[0].interface, 7u);
        EXPECT_EQ(got[0].hostTarget, row.target) << (row.avahi ? row.avahi : "null");
        end(ref);
    }
}

TEST_F(AvahiReplies, TxtStringsComeInRecordOrderAsWireBytes) {
    const ServiceRef ref = startResolve();
    AvahiStringList *txt = fake::stringList({"model=KICKR", "v=1", std::string("b=\0x", 4), ""});
    found("zo-peer.local", 7350, txt);
    fake::freeList(txt);
    const std::vector<Reply> got = delivered();
    ASSERT_EQ(got.size(), 1u);
    const std::vector<std::uint8_t> wire{11,  'm', 'o', 'd', 'e', 'l', '=', 'K', 'I', 'C', 'K',
                                         'R', 3,   'v', '=', '1', 4,   'b', '=', 0,   'x', 0};
    EXPECT_EQ(got[0].txt, wire);

    // No strings: no bytes, and no pointer to them.
    end(ref);
    startResolve();
    found("zo-peer.local", 7350, nullptr);
    const std::vector<Reply> empty = delivered();
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].txt.empty());
}

TEST_F(AvahiReplies, BrowseEventsBecomeAddAndRemoveRepliesOnTheirInterface) {
    const ServiceRef ref = startBrowse(4);
    const fake::Created &browser = last(fake::Kind::kBrowser);
    EXPECT_EQ(browser.type, "_zo._tcp");
    EXPECT_EQ(browser.interface, 4);
    fake::browserEvent(browser, 4, AVAHI_BROWSER_NEW, "Zo Alpha", "_zo._tcp", "local");
    fake::browserEvent(browser, 4, AVAHI_BROWSER_ALL_FOR_NOW, nullptr, nullptr, nullptr);
    fake::browserEvent(browser, 4, AVAHI_BROWSER_CACHE_EXHAUSTED, nullptr, nullptr, nullptr);
    fake::browserEvent(browser, AVAHI_IF_UNSPEC, AVAHI_BROWSER_NEW, "Zo Beta", "_zo._tcp", "local");
    fake::browserEvent(browser, 4, AVAHI_BROWSER_REMOVE, "Zo Alpha", "_zo._tcp", "local");
    const std::vector<Reply> got = delivered();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].flags, kFlagsAdd);
    EXPECT_EQ(got[0].interface, 4u);
    EXPECT_EQ(got[0].name, "Zo Alpha");
    // Avahi's "unspecified" interface is dns_sd's "any".
    EXPECT_EQ(got[1].flags, kFlagsAdd);
    EXPECT_EQ(got[1].interface, kInterfaceIndexAny);
    EXPECT_EQ(got[1].name, "Zo Beta");
    EXPECT_EQ(got[2].flags, 0u);
    EXPECT_EQ(got[2].name, "Zo Alpha");
    for (const Reply &reply : got) {
        EXPECT_EQ(reply.ref, ref);
        EXPECT_EQ(reply.error, kErrNoError);
    }
}

TEST_F(AvahiReplies, AddressesOfEachFamilyCarryTheirBytes) {
    startAddress("zo-fresh.local.");
    ASSERT_EQ(fake::created().size(), 2u);  // one host lookup per family
    const fake::Created &v4 = *fake::created()[0];
    const fake::Created &v6 = *fake::created()[1];
    EXPECT_EQ(v4.name, "zo-fresh.local.");
    EXPECT_EQ(v4.addressProtocol, AVAHI_PROTO_INET);
    EXPECT_EQ(v6.addressProtocol, AVAHI_PROTO_INET6);

    const AvahiAddress a4 = ipv4("192.168.1.20");
    const AvahiAddress global = ipv6("2001:db8::7");
    const AvahiAddress linkLocal = ipv6("fe80::1");
    AvahiAddress other = ipv4("10.0.0.1");
    other.proto = AVAHI_PROTO_UNSPEC;
    fake::hostEvent(v4, 2, AVAHI_RESOLVER_FOUND, "zo-fresh.local", &a4);
    fake::hostEvent(v6, 2, AVAHI_RESOLVER_FOUND, "zo-fresh.local", &global);
    fake::hostEvent(v6, 5, AVAHI_RESOLVER_FOUND, "zo-fresh.local", &linkLocal);
    fake::hostEvent(v4, 2, AVAHI_RESOLVER_FOUND, "zo-fresh.local", &other);
    const std::vector<Reply> got = delivered();
    ASSERT_EQ(got.size(), 4u);
    for (const Reply &reply : got) {
        EXPECT_EQ(reply.flags, kFlagsAdd);
        EXPECT_EQ(reply.error, kErrNoError);
        EXPECT_EQ(reply.name, "zo-fresh.local");
        ASSERT_TRUE(reply.address.has_value());
    }
    char text[kInet6AddrStrLen];
    EXPECT_EQ(got[0].address->family, AddressFamily::kInet);
    EXPECT_STREQ(inetNtop(AddressFamily::kInet, got[0].address->bytes.data(), text, sizeof text),
                 "192.168.1.20");
    EXPECT_EQ(got[0].interface, 2u);
    EXPECT_EQ(got[1].address->family, AddressFamily::kInet6);
    EXPECT_STREQ(inetNtop(AddressFamily::kInet6, got[1].address->bytes.data(), text, sizeof text),
                 "2001:db8::7");
    EXPECT_EQ(got[1].address->scopeId, 0u);
    // A link-local address is only reachable on its interface, which it names.
    EXPECT_STREQ(inetNtop(AddressFamily::kInet6, got[2].address->bytes.data(), text, sizeof text),
                 "fe80::1");
    EXPECT_EQ(got[2].address->scopeId, 5u);
    EXPECT_EQ(got[3].address->family, AddressFamily::kOther);
}

TEST_F(AvahiReplies, AnAddressLookupAlsoAsksTheServiceThatNamedTheHost) {
    const ServiceRef resolving = startResolve(3);
    found("Zo-Peer.local", 7350, nullptr, 3);
    delivered();
    end(resolving);
    fake::runLoop();
    fake::forget();

    startAddress("zo-peer.local.");
    ASSERT_EQ(fake::created().size(), 3u);
    const fake::Created &service = *fake::created()[0];
    EXPECT_EQ(service.kind, fake::Kind::kResolver);
    EXPECT_EQ(service.name, "Zo Alpha");
    EXPECT_EQ(service.interface, 3);
    const AvahiAddress a4 = ipv4("10.1.2.3");
    // Its address counts only for the host looked up (names compare without case).
    fake::resolverEvent(service, 3, AVAHI_PROTO_INET, AVAHI_RESOLVER_FOUND, "Zo Alpha", "_zo._tcp",
                        "local", "other.local", &a4, 7350, nullptr);
    fake::resolverEvent(service, 3, AVAHI_PROTO_INET, AVAHI_RESOLVER_FAILURE, "Zo Alpha",
                        "_zo._tcp", "local", nullptr, nullptr, 0, nullptr);
    fake::resolverEvent(service, 3, AVAHI_PROTO_INET, AVAHI_RESOLVER_FOUND, "Zo Alpha", "_zo._tcp",
                        "local", "ZO-PEER.local.", &a4, 7350, nullptr);
    const std::vector<Reply> got = delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].flags, kFlagsAdd);
    EXPECT_EQ(got[0].interface, 3u);
    ASSERT_TRUE(got[0].address.has_value());
    EXPECT_EQ(got[0].address->family, AddressFamily::kInet);
}

// A failed event carries the client's error as the dns_sd code that stands for it.
TEST_F(AvahiReplies, FailuresCarryTheClientsErrorAsADnsSdCode) {
    const struct {
        int avahi;
        ErrorType dnssd;
    } codes[] = {
        {AVAHI_ERR_TIMEOUT, kErrTimeout},
        {AVAHI_ERR_NOT_FOUND, kErrNoSuchRecord},
        {AVAHI_ERR_NO_DAEMON, kErrServiceNotRunning},
        {AVAHI_ERR_INVALID_SERVICE_TYPE, kErrBadParam},
        {AVAHI_ERR_FAILURE, AVAHI_ERR_FAILURE},  // no dns_sd counterpart: Avahi's own
        {AVAHI_OK, kErrUnknown},                 // a failure that names no error is still one
    };
    for (const auto &code : codes) {
        fake::setClientErrno(code.avahi);
        const ServiceRef browsing = startBrowse();
        fake::browserEvent(last(fake::Kind::kBrowser), AVAHI_IF_UNSPEC, AVAHI_BROWSER_FAILURE,
                           nullptr, nullptr, nullptr);
        const ServiceRef resolving = startResolve();
        fake::resolverEvent(last(fake::Kind::kResolver), 3, AVAHI_PROTO_UNSPEC,
                            AVAHI_RESOLVER_FAILURE, "Zo Alpha", "_zo._tcp", "local", nullptr,
                            nullptr, 0, nullptr);
        const ServiceRef addressing = startAddress();
        fake::hostEvent(last(fake::Kind::kHostResolver), AVAHI_IF_UNSPEC, AVAHI_RESOLVER_FAILURE,
                        "zo-peer.local", nullptr);
        const std::vector<Reply> got = delivered();
        ASSERT_EQ(got.size(), 3u);
        for (const Reply &reply : got) {
            EXPECT_EQ(reply.error, code.dnssd) << code.avahi;
            EXPECT_EQ(reply.flags, 0u);
            EXPECT_FALSE(reply.address.has_value());
        }
        EXPECT_EQ(got[0].ref, browsing);
        EXPECT_EQ(got[1].ref, resolving);
        EXPECT_EQ(got[2].ref, addressing);
        for (ServiceRef ref : {browsing, resolving, addressing}) {
            end(ref);
        }
    }
    EXPECT_STREQ(errorDescription(AVAHI_ERR_FAILURE), "fake avahi error -1");
}

TEST_F(AvahiReplies, AClientLostOrUnableToConnectFailsItsQueries) {
    startBrowse();
    startResolve();
    fake::failClient(AVAHI_ERR_DISCONNECTED);
    fake::runLoop();
    std::vector<Reply> got = delivered();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].error, kErrServiceNotRunning);
    EXPECT_EQ(got[1].error, kErrServiceNotRunning);
    fake::forget();

    // The next query connects again: here in vain, then with success.
    fake::setClientNewError(AVAHI_ERR_NO_DAEMON);
    startBrowse();
    got = delivered();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].error, kErrServiceNotRunning);
    EXPECT_TRUE(fake::created().empty());
    fake::setClientNewError(AVAHI_OK);
    startBrowse();
    EXPECT_EQ(fake::created().size(), 1u);
    EXPECT_TRUE(delivered().empty());
}

TEST_F(AvahiReplies, NoReplyFollowsTheEndOfAQuery) {
    // An event after the end, and one whose reply already waits on the queue at the end.
    ServiceRef ref = startResolve();
    const fake::Created &resolver = last(fake::Kind::kResolver);
    end(ref);
    found("zo-peer.local", 7350);
    ref = startBrowse();
    fake::browserEvent(last(fake::Kind::kBrowser), 1, AVAHI_BROWSER_NEW, "Zo Alpha", "_zo._tcp",
                       "local");
    ASSERT_GT(manual::pending(), 0u);
    end(ref);
    EXPECT_TRUE(delivered().empty());
    fake::runLoop();
    EXPECT_TRUE(resolver.freed);
    EXPECT_TRUE(last(fake::Kind::kBrowser).freed);
}

}  // namespace
}  // namespace zo::dnssd
