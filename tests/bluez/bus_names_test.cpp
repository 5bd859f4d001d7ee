// The grammar of the names a method call carries: what libdbus would stop the process on must be
// refused here.
#include "zo/bluetooth/bluez/bus_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zo::bt::bluez {
namespace {

TEST(BluezBusNames, ObjectPaths) {
    for (const char *good :
         {"/", "/org/bluez/hci0", "/org/bluez/hci0/dev_AA_BB/service0010", "/0/_/a9"}) {
        EXPECT_TRUE(isObjectPath(good)) << good;
    }
    for (const char *bad : {"", "org/bluez", "/org/bluez/", "//org", "/org//bluez",
                            "/org/bluez/hci0 not a path", "/org/bluez-hci0", "/org/blüez"}) {
        EXPECT_FALSE(isObjectPath(bad)) << bad;
    }
    EXPECT_FALSE(isObjectPath(std::string("/org\0x", 6)));
}

TEST(BluezBusNames, InterfaceAndMemberNames) {
    EXPECT_TRUE(isInterfaceName("org.bluez.GattCharacteristic1"));
    EXPECT_TRUE(isInterfaceName("a._9"));
    for (const char *bad : {"", "org", "org.", ".org", "org..bluez", "org.1bluez", "org.bl-uez"}) {
        EXPECT_FALSE(isInterfaceName(bad)) << bad;
    }
    EXPECT_FALSE(isInterfaceName("a." + std::string(254, 'b')));
    EXPECT_TRUE(isMemberName("ReadValue"));
    EXPECT_TRUE(isMemberName("_x9"));
    for (const char *bad : {"", "Read.Value", "9Read", "Read Value"}) {
        EXPECT_FALSE(isMemberName(bad)) << bad;
    }
    EXPECT_FALSE(isMemberName(std::string(256, 'a')));
}

}  // namespace
}  // namespace zo::bt::bluez
