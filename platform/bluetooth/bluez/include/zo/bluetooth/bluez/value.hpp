#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zo::bt::bluez {

// One D-Bus value as the bus delivered it, variants unwrapped. Every integer width reads as
// Int or UInt, so a property decoder checks the kind and the range it needs, nothing else.
struct Value {
    enum class Kind : std::uint8_t { Invalid, Bool, Int, UInt, Double, Text, Bytes, Array, Dict };
    Kind kind = Kind::Invalid;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double real = 0;
    std::string text;                              // strings, object paths, signatures
    std::vector<std::uint8_t> bytes;               // ay
    std::vector<Value> items;                      // other arrays, structs
    std::vector<std::pair<Value, Value>> entries;  // a{..}

    bool valid() const { return kind != Kind::Invalid; }
};

// Makes `v` a value of `kind` as if read afresh: scalars 0, the containers of the other kinds
// empty. Readings fill values in place, so storage is kept for the next one.
inline void become(Value &v, Value::Kind kind) {
    v.kind = kind;
    v.boolean = false;
    v.integer = 0;
    v.unsignedInteger = 0;
    v.real = 0;
    if (kind != Value::Kind::Text) {
        v.text.clear();
    }
    if (kind != Value::Kind::Bytes) {
        v.bytes.clear();
    }
    if (kind != Value::Kind::Array) {
        v.items.clear();
    }
    if (kind != Value::Kind::Dict) {
        v.entries.clear();
    }
}

// The `n`th of `items` for a reading to fill, appended when the list is that short.
template <typename T>
T &slotFor(std::vector<T> &items, std::size_t n) {
    if (n == items.size()) {
        items.emplace_back();
    }
    return items[n];
}

// The properties of one interface, in the bus's order.
using PropertyMap = std::vector<std::pair<std::string, Value>>;

// The value of `name`, or null.
const Value *findProperty(const PropertyMap &properties, const std::string &name);
// Replaces or appends each of `changed` that `keep` (when given) keeps of `interface`, then
// drops each of `invalidated`.
using KeepProperty = bool (*)(std::string_view interface, std::string_view name);
void mergeProperties(PropertyMap &into, const PropertyMap &changed,
                     const std::vector<std::string> &invalidated, KeepProperty keep = nullptr,
                     std::string_view interface = {});

}  // namespace zo::bt::bluez
