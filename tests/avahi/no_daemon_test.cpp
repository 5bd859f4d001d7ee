#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "no_daemon_bus.hpp"
#include "zo/dispatch/manual.hpp"
#include "zo/dispatch/queue.hpp"
#include "zo/dnssd/service.hpp"

namespace zo::dnssd {
namespace {

namespace manual = dispatch::manual;

void onBrowse(ServiceRef, Flags, std::uint32_t, ErrorType, const char *, const char *, const char *,
              void *) {
    ADD_FAILURE() << "browse reply";
}
void onResolve(ServiceRef, Flags, std::uint32_t, ErrorType, const char *, const char *,
               std::uint16_t, std::uint16_t, const unsigned char *, void *) {
    ADD_FAILURE() << "resolve reply";
}
void onAddress(ServiceRef, Flags, std::uint32_t, ErrorType, const char *, const SocketAddress *,
               std::uint32_t, void *) {
    ADD_FAILURE() << "address reply";
}

struct Start {
    const char *what;
    std::function<ErrorType(ServiceRef *)> call;
};

const Start kStarts[] = {
    {"browse",
     [](ServiceRef *ref) {
         return browse(ref, 0, kInterfaceIndexAny, "_zo._tcp", nullptr, onBrowse, nullptr);
     }},
    {"resolve",
     [](ServiceRef *ref) {
         return resolve(ref, 0, 2, "Zo Alpha", "_zo._tcp", "local", onResolve, nullptr);
     }},
    {"getAddrInfo",
     [](ServiceRef *ref) {
         return getAddrInfo(ref, 0, kInterfaceIndexAny, kProtocolIPv4 | kProtocolIPv6,
                            "zo-peer.local.", onAddress, nullptr);
     }},
};

class AvahiWithoutDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::kNoDaemonBus);
        manual::reset();
    }
    void TearDown() override {
        manual::runUntilIdle();
        manual::reset();
    }
};

TEST_F(AvahiWithoutDaemon, EveryQueryFailsAtOnceAsNotRunningAndAgainWhenRetried) {
    for (const Start &start : kStarts) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            ServiceRef ref = reinterpret_cast<ServiceRef>(&ref);
            EXPECT_EQ(start.call(&ref), kErrServiceNotRunning) << start.what;
            EXPECT_EQ(ref, nullptr) << start.what;
        }
    }
    EXPECT_EQ(manual::pending(), 0u);
}

TEST_F(AvahiWithoutDaemon, MalformedRequestsAreRefusedBeforeAnyConnection) {
    ServiceRef ref = nullptr;
    const std::uint32_t noSuchIndex = 0x80000000u;
    struct Case {
        const char *what;
        ErrorType result;
        ErrorType expected;
    };
    const Case cases[] = {
        {"browse without a reference",
         browse(nullptr, 0, 0, "_zo._tcp", nullptr, onBrowse, nullptr), kErrBadParam},
        {"browse without a callback", browse(&ref, 0, 0, "_zo._tcp", nullptr, nullptr, nullptr),
         kErrBadParam},
        {"browse without a type", browse(&ref, 0, 0, nullptr, nullptr, onBrowse, nullptr),
         kErrBadParam},
        {"browse on an index out of range",
         browse(&ref, 0, noSuchIndex, "_zo._tcp", nullptr, onBrowse, nullptr),
         kErrBadInterfaceIndex},
        {"resolve without a name",
         resolve(&ref, 0, 1, nullptr, "_zo._tcp", "local", onResolve, nullptr), kErrBadParam},
        {"resolve without a type", resolve(&ref, 0, 1, "Zo", nullptr, "local", onResolve, nullptr),
         kErrBadParam},
        {"address without a host",
         getAddrInfo(&ref, 0, 0, kProtocolIPv4, nullptr, onAddress, nullptr), kErrBadParam},
        {"address with an unknown protocol",
         getAddrInfo(&ref, 0, 0, 0x4, "zo-peer.local.", onAddress, nullptr), kErrBadParam},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.what;
    }
    EXPECT_EQ(ref, nullptr);

    auto queue = dispatch::makeSerialQueue("test.avahi.no-daemon");
    EXPECT_EQ(setDispatchQueue(nullptr, queue), kErrBadParam);
    refDeallocate(nullptr);
}

}  // namespace
}  // namespace zo::dnssd
