#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bus_events.hpp"

namespace zo::bt::bluez {

// BlueZ's objects as the last GetManagedObjects and the signals since then describe them, kept
// on the loop thread, and the events the signals make for the centrals.
class ObjectCache {
public:
    using Table = std::map<std::string, ObjectProperties, std::less<>>;

    const Table &objects() const { return objects_; }
    void load(std::vector<ObjectProperties> objects);
    void clear() { objects_.clear(); }

    // Applies one signal of org.bluez's owner and gives the event the centrals are to hear, or
    // none when the signal is malformed, is about no object of ours, or is none of those
    // BlueZ's objects send.
    SharedEvent apply(const DBusLibrary &dbus, DBusMessage *message, const char *interface,
                      const char *member);
    // Whether a signal applied since the last call was bigger decoded than a message may be,
    // and lost what was past the bound.
    bool takeExceeded() { return std::exchange(exceeded_, false); }

private:
    SharedEvent changed(const DBusLibrary &dbus, DBusMessage *message, const char *path);
    // An event no central holds any more, or a new one.
    SharedEvent spare();

    Table objects_;
    // Property changes come one after the other, mostly of a few shapes (a notification's
    // value, an advertisement's RSSI and data): their readings and events are refilled.
    PropertiesChanged change_;
    std::vector<SharedEvent> spares_;
    bool exceeded_ = false;
};

}  // namespace zo::bt::bluez
