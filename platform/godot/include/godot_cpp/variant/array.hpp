#pragma once

#include <cstdint>
#include <memory>

namespace godot {

class Variant;

// The engine's array: a reference type; copies share their elements.
class Array {
public:
    Array();

    int64_t size() const;
    bool is_empty() const { return size() == 0; }
    void push_back(const Variant &p_value);
    void append(const Variant &p_value) { push_back(p_value); }
    int64_t resize(int64_t p_size);
    Variant &operator[](int64_t p_index);
    const Variant &operator[](int64_t p_index) const;
    bool operator==(const Array &p_other) const;
    bool operator!=(const Array &p_other) const { return !(*this == p_other); }

private:
    struct Data;
    std::shared_ptr<Data> data_;
};

}  // namespace godot
