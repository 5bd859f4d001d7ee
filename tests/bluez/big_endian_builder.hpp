#pragma once

// Messages in the byte order this machine does not use (every machine it runs on is little
// endian), marshalled by hand as the D-Bus wire format lays them out, then handed to libdbus,
// which checks them as it checks what arrives from a bus.
#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "message_builder.hpp"

namespace zo::bt::bluez::testing {

class BigEndian {
public:
    std::vector<std::uint8_t> bytes;
    void pad(std::size_t n) {
        while (bytes.size() % n != 0) {
            bytes.push_back(0);
        }
    }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) {
        pad(2);
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        pad(4);
        for (int shift = 24; shift >= 0; shift -= 8) {
            u8(static_cast<std::uint8_t>(v >> shift));
        }
    }
    void u64(std::uint64_t v) {
        pad(8);
        for (int shift = 56; shift >= 0; shift -= 8) {
            u8(static_cast<std::uint8_t>(v >> shift));
        }
    }
    void text(const std::string &t) {
        u32(static_cast<std::uint32_t>(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
        u8(0);
    }
    void signature(const std::string &t) {
        u8(static_cast<std::uint8_t>(t.size()));
        bytes.insert(bytes.end(), t.begin(), t.end());
        u8(0);
    }
    // An array whose elements `fill` writes, aligned to `alignment`.
    void array(std::size_t alignment, const std::function<void()> &fill) {
        u32(0);
        const std::size_t at = bytes.size() - 4;
        pad(alignment);
        const std::size_t start = bytes.size();
        fill();
        const std::size_t length = bytes.size() - start;
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        }
    }
    // One {name: variant of `type`} entry of an a{sv}, its value written by `fill`.
    void property(const std::string &name, const std::string &type,
                  const std::function<void()> &fill) {
        pad(8);
        text(name);
        signature(type);
        fill();
    }
};

// The bytes of a PropertiesChanged signal of `path` around `body` (s, a{sv}, as).
inline std::vector<std::uint8_t> bigEndianSignal(const BigEndian &body, const std::string &path) {
    BigEndian m;
    m.bytes = {'B', DBUS_MESSAGE_TYPE_SIGNAL, 0, 1};
    m.u32(static_cast<std::uint32_t>(body.bytes.size()));
    m.u32(1);
    auto field = [&](std::uint8_t code, const char *type, const std::string &value) {
        m.pad(8);
        m.u8(code);
        m.signature(type);
        if (type[0] == 'g') {
            m.signature(value);
        } else {
            m.text(value);
        }
    };
    m.array(8, [&] {
        field(DBUS_HEADER_FIELD_PATH, "o", path);
        field(DBUS_HEADER_FIELD_INTERFACE, "s", "org.freedesktop.DBus.Properties");
        field(DBUS_HEADER_FIELD_MEMBER, "s", "PropertiesChanged");
        field(DBUS_HEADER_FIELD_SIGNATURE, "g", "sa{sv}as");
    });
    m.pad(8);
    m.bytes.insert(m.bytes.end(), body.bytes.begin(), body.bytes.end());
    return m.bytes;
}

// The same signal as libdbus reads it; null when libdbus refuses it.
inline Message bigEndianPropertiesChanged(const BigEndian &body, const std::string &path) {
    const std::vector<std::uint8_t> bytes = bigEndianSignal(body, path);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage *message = dbus_message_demarshal(reinterpret_cast<const char *>(bytes.data()),
                                                  static_cast<int>(bytes.size()), &error);
    dbus_error_free(&error);
    return Message(message);
}

}  // namespace zo::bt::bluez::testing
