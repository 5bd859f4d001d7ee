#pragma once

// Where two readings of one PropertiesChanged part, for the tests and the fuzz target that hold
// the reading in place against the reading through libdbus's iterators, and a refilled reading
// against a fresh one. A value is compared by its kind and the field of that kind; every other
// field must be empty or zero, as in a value read afresh, so that stale storage shows.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zo/bluetooth/bluez/message_reader.hpp"

namespace zo::bt::bluez::testing {

// What `v` holds outside its kind, or "".
inline std::string staleField(const Value &v) {
    using Kind = Value::Kind;
    if (v.kind != Kind::Bool && v.boolean) {
        return "boolean";
    }
    if (v.kind != Kind::Int && v.integer != 0) {
        return "integer";
    }
    if (v.kind != Kind::UInt && v.unsignedInteger != 0) {
        return "unsignedInteger";
    }
    if (v.kind != Kind::Double && v.real != 0) {
        return "real";
    }
    if (v.kind != Kind::Text && !v.text.empty()) {
        return "text";
    }
    if (v.kind != Kind::Bytes && !v.bytes.empty()) {
        return "bytes";
    }
    if (v.kind != Kind::Array && !v.items.empty()) {
        return "items";
    }
    if (v.kind != Kind::Dict && !v.entries.empty()) {
        return "entries";
    }
    return "";
}

// "" when `a` and `b` are the same value, else where (under `at`) they first differ.
inline std::string valueDifference(const Value &a, const Value &b, const std::string &at = "") {
    for (const Value *v : {&a, &b}) {
        const std::string stale = staleField(*v);
        if (!stale.empty()) {
            return at + ": kind " + std::to_string(static_cast<int>(v->kind)) + " holds " + stale;
        }
    }
    if (a.kind != b.kind) {
        return at + ": kind " + std::to_string(static_cast<int>(a.kind)) + " vs " +
               std::to_string(static_cast<int>(b.kind));
    }
    // Doubles by their bits: a NaN is the same NaN, and -0 is not 0.
    std::uint64_t realA = 0;
    std::uint64_t realB = 0;
    std::memcpy(&realA, &a.real, sizeof realA);
    std::memcpy(&realB, &b.real, sizeof realB);
    if (a.boolean != b.boolean || a.integer != b.integer ||
        a.unsignedInteger != b.unsignedInteger || realA != realB) {
        return at + ": scalar";
    }
    if (a.text != b.text) {
        return at + ": text \"" + a.text.substr(0, 40) + "\" vs \"" + b.text.substr(0, 40) + "\"";
    }
    if (a.bytes != b.bytes) {
        return at + ": bytes (" + std::to_string(a.bytes.size()) + " vs " +
               std::to_string(b.bytes.size()) + ")";
    }
    if (a.items.size() != b.items.size() || a.entries.size() != b.entries.size()) {
        return at + ": items " + std::to_string(a.items.size()) + " vs " +
               std::to_string(b.items.size()) + ", entries " + std::to_string(a.entries.size()) +
               " vs " + std::to_string(b.entries.size());
    }
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        std::string d = valueDifference(a.items[i], b.items[i], at + "[" + std::to_string(i) + "]");
        if (!d.empty()) {
            return d;
        }
    }
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const std::string entry = at + "{" + std::to_string(i) + "}";
        std::string d = valueDifference(a.entries[i].first, b.entries[i].first, entry + ".key");
        if (d.empty()) {
            d = valueDifference(a.entries[i].second, b.entries[i].second, entry);
        }
        if (!d.empty()) {
            return d;
        }
    }
    return "";
}

inline std::string changeDifference(const PropertiesChanged &a, const PropertiesChanged &b) {
    if (a.interface != b.interface) {
        return "interface \"" + a.interface + "\" vs \"" + b.interface + "\"";
    }
    if (a.changed.size() != b.changed.size()) {
        return "changed: " + std::to_string(a.changed.size()) + " vs " +
               std::to_string(b.changed.size()) + " entries";
    }
    for (std::size_t i = 0; i < a.changed.size(); ++i) {
        const std::string &name = a.changed[i].first;
        if (name != b.changed[i].first) {
            return "changed[" + std::to_string(i) + "]: \"" + name + "\" vs \"" +
                   b.changed[i].first + "\"";
        }
        std::string d = valueDifference(a.changed[i].second, b.changed[i].second, name);
        if (!d.empty()) {
            return d;
        }
    }
    if (a.invalidated != b.invalidated) {
        return "invalidated: " + std::to_string(a.invalidated.size()) + " vs " +
               std::to_string(b.invalidated.size()) + " names, or other names";
    }
    return "";
}

// The same for optional readings: both none, or both the same change.
inline std::string changeDifference(const std::optional<PropertiesChanged> &a,
                                    const std::optional<PropertiesChanged> &b) {
    if (a.has_value() != b.has_value()) {
        return a ? "read vs not read" : "not read vs read";
    }
    return a ? changeDifference(*a, *b) : "";
}

// Whether `v`, a property's value or within one, and all it holds keep the reader's limits and
// hold nothing outside their kinds. A property's value sits at depth 2, inside its variant.
inline bool withinLimits(const Value &v, int depth = 2) {
    if (!v.valid() || depth > kMaxDepth || v.bytes.size() > kMaxBytes ||
        v.items.size() > kMaxItems || v.entries.size() > kMaxItems || !staleField(v).empty()) {
        return false;
    }
    for (const Value &item : v.items) {
        // A struct keeps its unreadable members in their places.
        if (item.valid() ? !withinLimits(item, depth + 1) : !staleField(item).empty()) {
            return false;
        }
    }
    for (const auto &[key, value] : v.entries) {
        if (!withinLimits(key, depth + 1) || !withinLimits(value, depth + 1)) {
            return false;
        }
    }
    return true;
}

}  // namespace zo::bt::bluez::testing
