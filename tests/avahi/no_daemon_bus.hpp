#pragma once

#include <cstdlib>

namespace zo::testing {

// Points the system bus at a socket that does not exist, before anything in the process
// connects (the bus library reads the address once): no daemon can be reached, and no test
// talks to the machine's own.
inline const bool kNoDaemonBus =
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zo-avahi-test/bus", 1) == 0;

}  // namespace zo::testing
