#pragma once

// Values as the bus would deliver them, for the tests that feed properties in without a bus.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zo/bluetooth/advertisement.hpp"
#include "zo/bluetooth/bluez/value.hpp"

namespace zo::bt::bluez::testing {

inline Value text(const std::string &t) {
    Value v;
    v.kind = Value::Kind::Text;
    v.text = t;
    return v;
}
inline Value boolean(bool b) {
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = b;
    return v;
}
inline Value integer(std::int64_t n) {
    Value v;
    v.kind = Value::Kind::Int;
    v.integer = n;
    return v;
}
inline Value unsignedInteger(std::uint64_t n) {
    Value v;
    v.kind = Value::Kind::UInt;
    v.unsignedInteger = n;
    return v;
}
inline Value dict(std::vector<std::pair<Value, Value>> entries) {
    Value v;
    v.kind = Value::Kind::Dict;
    v.entries = std::move(entries);
    return v;
}
inline Value texts(const std::vector<std::string> &list) {
    Value v;
    v.kind = Value::Kind::Array;
    for (const auto &t : list) {
        v.items.push_back(text(t));
    }
    return v;
}
inline Value bytes(const Bytes &b) {
    Value v;
    v.kind = Value::Kind::Bytes;
    v.bytes = b;
    return v;
}

}  // namespace zo::bt::bluez::testing
