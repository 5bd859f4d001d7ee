#include <gtest/gtest.h>

#include <avahi-common/error.h>

#include "zo/dnssd/avahi/error_codes.hpp"

namespace zo::dnssd::avahi {
namespace {

struct Case {
    int avahi;
    ErrorType dnssd;
};

TEST(AvahiErrorCodes, BecomeTheDnsSdCodesWhoseTextsTheBrowserKnows) {
    const Case cases[] = {
        {AVAHI_OK, kErrNoError},
        {AVAHI_ERR_NO_DAEMON, kErrServiceNotRunning},
        {AVAHI_ERR_DISCONNECTED, kErrServiceNotRunning},
        {AVAHI_ERR_INVALID_SERVICE_TYPE, kErrBadParam},
        {AVAHI_ERR_INVALID_SERVICE_NAME, kErrBadParam},
        {AVAHI_ERR_INVALID_DOMAIN_NAME, kErrBadParam},
        {AVAHI_ERR_INVALID_HOST_NAME, kErrBadParam},
        {AVAHI_ERR_INVALID_INTERFACE, kErrBadInterfaceIndex},
        {AVAHI_ERR_INVALID_FLAGS, kErrBadFlags},
        {AVAHI_ERR_TIMEOUT, kErrTimeout},
        {AVAHI_ERR_NOT_FOUND, kErrNoSuchRecord},
        {AVAHI_ERR_DNS_NXDOMAIN, kErrNoSuchName},
        {AVAHI_ERR_ACCESS_DENIED, kErrPolicyDenied},
        {AVAHI_ERR_NO_MEMORY, kErrNoMemory},
        {AVAHI_ERR_TOO_MANY_OBJECTS, kErrNoMemory},
        {AVAHI_ERR_VERSION_MISMATCH, kErrIncompatible},
        // No counterpart: an error all the same, never success.
        {AVAHI_ERR_FAILURE, kErrUnknown},
        {AVAHI_ERR_DBUS_ERROR, kErrUnknown},
        {AVAHI_ERR_OS, kErrUnknown},
        {AVAHI_ERR_MAX, kErrUnknown},
        {-1000, kErrUnknown},
        {7, kErrUnknown},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fromAvahiError(c.avahi), c.dnssd) << "avahi code " << c.avahi;
    }
}

}  // namespace
}  // namespace zo::dnssd::avahi
