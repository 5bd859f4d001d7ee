#pragma once

#include <cstdint>
#include <memory>

#include "godot_cpp/variant/array.hpp"

namespace godot {

class Variant;

// The engine's dictionary: a reference type that keeps its keys in insertion order.
class Dictionary {
public:
    Dictionary();

    int64_t size() const;
    bool is_empty() const { return size() == 0; }
    Array keys() const;
    // Inserts a nil value for a missing key.
    Variant &operator[](const Variant &p_key);
    const Variant &operator[](const Variant &p_key) const;
    bool operator==(const Dictionary &p_other) const;
    bool operator!=(const Dictionary &p_other) const { return !(*this == p_other); }

private:
    struct Data;
    std::shared_ptr<Data> data_;
};

}  // namespace godot
