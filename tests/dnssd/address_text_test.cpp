#include <gtest/gtest.h>

#include <string>

#include "zo/dnssd/address.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo::dnssd {
namespace {

TEST(AddressText, StandardFormsRoundTrip) {
    for (const char *text : {"192.168.1.20", "0.0.0.0", "fe80::1", "2001:db8::8:800:200c:417a",
                             "::1", "::ffff:10.0.0.1"}) {
        auto address = sim::socketAddress(text);
        ASSERT_TRUE(address) << text;
        char buffer[kInet6AddrStrLen];
        const std::size_t size =
            address->family == AddressFamily::kInet ? kInetAddrStrLen : kInet6AddrStrLen;
        EXPECT_STREQ(inetNtop(address->family, address->bytes.data(), buffer, size), text);
    }
}

TEST(AddressText, RefusesUnknownFamilyShortBufferAndNull) {
    auto v4 = sim::socketAddress("255.255.255.255");
    ASSERT_TRUE(v4);
    char buffer[kInet6AddrStrLen];
    EXPECT_EQ(inetNtop(AddressFamily::kInet, v4->bytes.data(), buffer, 15), nullptr);
    EXPECT_NE(inetNtop(AddressFamily::kInet, v4->bytes.data(), buffer, kInetAddrStrLen), nullptr);
    EXPECT_EQ(inetNtop(AddressFamily::kOther, v4->bytes.data(), buffer, sizeof buffer), nullptr);
    EXPECT_EQ(inetNtop(AddressFamily::kInet, nullptr, buffer, sizeof buffer), nullptr);
    EXPECT_FALSE(sim::socketAddress("not an address"));
}

}  // namespace
}  // namespace zo::dnssd
