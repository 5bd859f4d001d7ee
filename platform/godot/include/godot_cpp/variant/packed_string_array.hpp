#pragma once

#include <cstdint>
#include <vector>

#include "godot_cpp/variant/string.hpp"

namespace godot {

class PackedStringArray {
public:
    PackedStringArray() = default;

    int64_t size() const { return static_cast<int64_t>(data_.size()); }
    bool is_empty() const { return data_.empty(); }
    bool push_back(const String &p_value) {
        data_.push_back(p_value);
        return true;
    }
    const String *ptr() const { return data_.data(); }
    String &operator[](int64_t p_index) { return data_[static_cast<size_t>(p_index)]; }
    const String &operator[](int64_t p_index) const { return data_[static_cast<size_t>(p_index)]; }
    bool operator==(const PackedStringArray &p_other) const { return data_ == p_other.data_; }
    bool operator!=(const PackedStringArray &p_other) const { return data_ != p_other.data_; }

private:
    std::vector<String> data_;
};

}  // namespace godot
