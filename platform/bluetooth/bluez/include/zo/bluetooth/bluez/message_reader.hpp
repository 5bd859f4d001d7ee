#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zo/bluetooth/bluez/dbus_library.hpp"
#include "zo/bluetooth/bluez/value.hpp"

namespace zo::bt::bluez {

// What one value may hold: deeper nesting, longer arrays and more bytes than any property of
// BlueZ carries make that value invalid, and reading goes on with the next one.
inline constexpr int kMaxDepth = 8;
inline constexpr std::size_t kMaxItems = 1024;
inline constexpr std::size_t kMaxBytes = 65536;
// Objects of one GetManagedObjects reply or one InterfacesAdded signal.
inline constexpr std::size_t kMaxObjects = 65536;
// What the values of one such message may take once decoded, all together: far above what
// BlueZ sends for the devices a radio hears, far below what a message can unfold into.
inline constexpr std::size_t kMaxDecodedBytes = std::size_t{16} << 20;

// The decoded size left to one message. Past it, each further value is left out (as one too
// big), and `exceeded` tells that some were.
class DecodeBudget {
public:
    explicit DecodeBudget(std::size_t bytes = kMaxDecodedBytes) : left_(bytes) {}
    bool spend(std::size_t size) {
        if (size > left_) {
            exceeded_ = true;
            return false;
        }
        left_ -= size;
        return true;
    }
    bool exceeded() const { return exceeded_; }

private:
    std::size_t left_;
    bool exceeded_ = false;
};

// The fixed-size basic value of `type` (a D-Bus type code) into `v`, every integer width as Int
// or UInt, from `basic()`, which is called only for the types read. False for h, a file
// descriptor, which is never read (reading one would open it), and for any other type.
template <typename Basic>
bool readFixed(int type, Basic &&basic, Value &v) {
    switch (type) {
        case DBUS_TYPE_BOOLEAN:
        case DBUS_TYPE_BYTE:
        case DBUS_TYPE_UINT16:
        case DBUS_TYPE_UINT32:
        case DBUS_TYPE_UINT64:
        case DBUS_TYPE_INT16:
        case DBUS_TYPE_INT32:
        case DBUS_TYPE_INT64:
        case DBUS_TYPE_DOUBLE:
            break;
        default:
            return false;
    }
    const DBusBasicValue b = basic();
    become(v, Value::Kind::Invalid);
    auto asUnsigned = [&](std::uint64_t n) {
        v.kind = Value::Kind::UInt;
        v.unsignedInteger = n;
    };
    auto asSigned = [&](std::int64_t n) {
        v.kind = Value::Kind::Int;
        v.integer = n;
    };
    switch (type) {
        case DBUS_TYPE_BOOLEAN:
            v.kind = Value::Kind::Bool;
            v.boolean = b.bool_val != 0;
            break;
        case DBUS_TYPE_BYTE:
            asUnsigned(b.byt);
            break;
        case DBUS_TYPE_UINT16:
            asUnsigned(b.u16);
            break;
        case DBUS_TYPE_UINT32:
            asUnsigned(b.u32);
            break;
        case DBUS_TYPE_UINT64:
            asUnsigned(b.u64);
            break;
        case DBUS_TYPE_INT16:
            asSigned(b.i16);
            break;
        case DBUS_TYPE_INT32:
            asSigned(b.i32);
            break;
        case DBUS_TYPE_INT64:
            asSigned(b.i64);
            break;
        default:
            v.kind = Value::Kind::Double;
            v.real = b.dbl;
            break;
    }
    return true;
}

// The value `iter` points at; Invalid for a type or size it does not take.
Value readValue(const DBusLibrary &dbus, DBusMessageIter *iter, int depth = 0);

struct InterfaceProperties {
    std::string name;
    PropertyMap properties;
};

struct ObjectProperties {
    std::string path;
    std::vector<InterfaceProperties> interfaces;
};

struct PropertiesChanged {
    std::string interface;
    PropertyMap changed;
    std::vector<std::string> invalidated;
};

struct NameOwnerChanged {
    std::string name;
    std::string oldOwner;
    std::string newOwner;
};

// Each reader takes the arguments of one message and gives none when the leading arguments do
// not have the types the message must have. Within them, an entry of the wrong type is
// skipped, and the rest is read.

// ObjectManager.InterfacesAdded (o, a{sa{sv}}): the interfaces and properties the backend reads,
// within `budget` when given.
std::optional<ObjectProperties> readInterfacesAdded(const DBusLibrary &dbus, DBusMessage *message,
                                                    DecodeBudget *budget = nullptr);
// ObjectManager.InterfacesRemoved (o, as): the path and the interfaces.
std::optional<std::pair<std::string, std::vector<std::string>>> readInterfacesRemoved(
    const DBusLibrary &dbus, DBusMessage *message);
// Properties.PropertiesChanged (s, a{sv}, as), read into `into`, whose storage a change of the
// same shape reuses; false leaves `into` unspecified.
bool readPropertiesChanged(const DBusLibrary &dbus, DBusMessage *message, PropertiesChanged &into);
std::optional<PropertiesChanged> readPropertiesChanged(const DBusLibrary &dbus,
                                                       DBusMessage *message);
// The reply of ObjectManager.GetManagedObjects, a{oa{sa{sv}}}: as InterfacesAdded's.
std::optional<std::vector<ObjectProperties>> readManagedObjects(const DBusLibrary &dbus,
                                                                DBusMessage *message,
                                                                DecodeBudget *budget = nullptr);
// org.freedesktop.DBus.NameOwnerChanged (s, s, s).
std::optional<NameOwnerChanged> readNameOwnerChanged(const DBusLibrary &dbus, DBusMessage *message);
// The leading arguments as texts: GetNameOwner's reply, an error's message, Disconnected's
// reason and message. Stops at the first argument that is no text.
std::vector<std::string> readTexts(const DBusLibrary &dbus, DBusMessage *message);
// The reply of GattCharacteristic1.ReadValue, ay; none for a reply of another signature.
std::optional<std::vector<std::uint8_t>> readBytes(const DBusLibrary &dbus, DBusMessage *message);

}  // namespace zo::bt::bluez
