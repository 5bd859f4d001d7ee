// BlueZ's objects as the last GetManagedObjects and the signals since then describe them.
#include "object_cache.hpp"

#include "zo/bluetooth/bluez/properties.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace zo::bt::bluez {
namespace {

constexpr const char *kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char *kProperties = "org.freedesktop.DBus.Properties";
// Events kept for refilling; more are made and freed as needed.
constexpr std::size_t kSpares = 16;

bool same(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// Only what the backend reads is kept. A characteristic's value is an event, not state: the
// cache leaves it out. Keeping it would cost every notification a copy, and a central that
// starts later begins, as CoreBluetooth's do, without a value until it reads one or is
// notified.
bool kept(std::string_view interface, std::string_view name) {
    return isReadProperty(interface, name) &&
           !(interface == kCharacteristicInterface && name == "Value");
}

void dropUnkept(InterfaceProperties &interface) {
    auto &properties = interface.properties;
    properties.erase(std::remove_if(properties.begin(), properties.end(),
                                    [&](const auto &p) { return !kept(interface.name, p.first); }),
                     properties.end());
}

void replace(std::vector<InterfaceProperties> &into, InterfaceProperties interface) {
    dropUnkept(interface);
    for (InterfaceProperties &own : into) {
        if (own.name == interface.name) {
            own = std::move(interface);
            return;
        }
    }
    into.push_back(std::move(interface));
}

}  // namespace

void ObjectCache::load(std::vector<ObjectProperties> objects) {
    objects_.clear();
    for (ObjectProperties &object : objects) {
        for (InterfaceProperties &interface : object.interfaces) {
            dropUnkept(interface);
        }
        std::string path = object.path;
        objects_[std::move(path)] = std::move(object);
    }
}

SharedEvent ObjectCache::spare() {
    for (const SharedEvent &kept : spares_) {
        if (kept.sole()) {
            return kept;
        }
    }
    SharedEvent fresh = SharedEvent::make();
    if (spares_.size() < kSpares) {
        spares_.push_back(fresh);
    }
    return fresh;
}

SharedEvent ObjectCache::apply(const DBusLibrary &dbus, DBusMessage *message, const char *interface,
                               const char *member) {
    const char *rawPath = dbus.message_get_path(message);
    const char *path = rawPath != nullptr ? rawPath : "";
    if (same(interface, kProperties) && same(member, "PropertiesChanged")) {
        return changed(dbus, message, path);
    }
    SharedEvent shared = SharedEvent::make();
    BusEvent &event = shared.edit();
    if (same(interface, kObjectManager) && same(member, "InterfacesAdded")) {
        DecodeBudget budget;
        std::optional<ObjectProperties> added = readInterfacesAdded(dbus, message, &budget);
        exceeded_ = exceeded_ || budget.exceeded();
        if (!added || added->interfaces.empty()) {
            return {};
        }
        ObjectProperties &object = objects_[added->path];
        object.path = added->path;
        for (const InterfaceProperties &interfaceProperties : added->interfaces) {
            replace(object.interfaces, interfaceProperties);
        }
        event.kind = BusEvent::Kind::Added;
        event.objects.push_back(std::move(*added));
    } else if (same(interface, kObjectManager) && same(member, "InterfacesRemoved")) {
        auto removed = readInterfacesRemoved(dbus, message);
        if (!removed) {
            return {};
        }
        auto found = objects_.find(removed->first);
        if (found == objects_.end()) {
            return {};
        }
        auto &interfaces = found->second.interfaces;
        for (const std::string &name : removed->second) {
            interfaces.erase(std::remove_if(interfaces.begin(), interfaces.end(),
                                            [&](const auto &own) { return own.name == name; }),
                             interfaces.end());
        }
        if (interfaces.empty()) {
            objects_.erase(found);
        }
        event.kind = BusEvent::Kind::Removed;
        event.path = std::move(removed->first);
        event.names = std::move(removed->second);
    } else if (same(interface, "org.bluez.Device1") && same(member, "Disconnected")) {
        if (objects_.find(std::string_view(path)) == objects_.end()) {
            return {};
        }
        std::vector<std::string> texts = readTexts(dbus, message);
        event.kind = BusEvent::Kind::DeviceDisconnected;
        event.path = path;
        event.reason = !texts.empty() ? texts[0] : "";
        event.message = texts.size() > 1 ? texts[1] : "";
    } else {
        return {};
    }
    return shared;
}

SharedEvent ObjectCache::changed(const DBusLibrary &dbus, DBusMessage *message, const char *path) {
    auto found = objects_.find(std::string_view(path));
    if (found == objects_.end() || !readPropertiesChanged(dbus, message, change_)) {
        return {};  // no object of BlueZ's that we know, or no change
    }
    auto &interfaces = found->second.interfaces;
    auto own = std::find_if(interfaces.begin(), interfaces.end(),
                            [&](const auto &i) { return i.name == change_.interface; });
    if (own == interfaces.end()) {
        return {};
    }
    mergeProperties(own->properties, change_.changed, change_.invalidated, &kept, own->name);
    SharedEvent shared = spare();
    BusEvent &event = shared.edit();
    event.kind = BusEvent::Kind::Changed;
    event.status = BusStatus::Connecting;
    event.objects.clear();
    event.path.assign(path);
    // The reading and the event trade storage: both keep what the last change of this shape
    // needed.
    std::swap(event.interface, change_.interface);
    std::swap(event.changed, change_.changed);
    std::swap(event.names, change_.invalidated);
    event.reason.clear();
    event.message.clear();
    return shared;
}

}  // namespace zo::bt::bluez
