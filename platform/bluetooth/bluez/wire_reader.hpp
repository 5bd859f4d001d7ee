#pragma once

#include <cstddef>
#include <cstdint>

#include "zo/bluetooth/bluez/message_reader.hpp"

namespace zo::bt::bluez {

// PropertiesChanged's signature, sa{sv}as.
inline bool isChangeSignature(const char *signature) {
    // Compared in line: this runs for every notification.
    static constexpr char kChange[] = "sa{sv}as";
    if (signature == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < sizeof kChange; ++i) {
        if (signature[i] != kChange[i]) {
            return false;
        }
    }
    return true;
}

// Reads PropertiesChanged (s, a{sv}, as) from the message's marshalled bytes in one pass, each
// value read once, into `into` with its storage reused: what the reading through libdbus's
// iterators gives, at a fraction of its cost. libdbus has checked the message; this reading
// still checks every length and offset against the bytes and gives false, never reading past
// them, for anything out of place, and for any other signature.
bool readWireChange(const std::uint8_t *bytes, std::size_t size, const char *signature,
                    PropertiesChanged &into);

}  // namespace zo::bt::bluez
