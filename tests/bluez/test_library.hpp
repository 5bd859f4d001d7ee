#pragma once

// libdbus for the readers' tests, which need it on every machine that builds them.
#include <gtest/gtest.h>

#include "zo/bluetooth/bluez/dbus_library.hpp"

namespace zo::bt::bluez::testing {

inline const DBusLibrary &lib() {
    const DBusLibrary *dbus = dbusLibrary();
    EXPECT_NE(dbus, nullptr);
    return *dbus;
}

}  // namespace zo::bt::bluez::testing
