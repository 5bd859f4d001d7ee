#pragma once

#include <cstdint>
#include <vector>

namespace godot {

class PackedByteArray {
public:
    PackedByteArray() = default;

    int64_t size() const { return static_cast<int64_t>(data_.size()); }
    bool is_empty() const { return data_.empty(); }
    int64_t resize(int64_t p_size) {
        data_.resize(p_size > 0 ? static_cast<size_t>(p_size) : 0);
        return 0;
    }
    const uint8_t *ptr() const { return data_.data(); }
    uint8_t *ptrw() { return data_.data(); }
    bool push_back(int64_t p_value) {
        data_.push_back(static_cast<uint8_t>(p_value));
        return true;
    }
    void append_array(const PackedByteArray &p_other) {
        data_.insert(data_.end(), p_other.data_.begin(), p_other.data_.end());
    }
    void set(int64_t p_index, int64_t p_value) {
        data_[static_cast<size_t>(p_index)] = static_cast<uint8_t>(p_value);
    }
    uint8_t &operator[](int64_t p_index) { return data_[static_cast<size_t>(p_index)]; }
    const uint8_t &operator[](int64_t p_index) const { return data_[static_cast<size_t>(p_index)]; }
    bool operator==(const PackedByteArray &p_other) const { return data_ == p_other.data_; }
    bool operator!=(const PackedByteArray &p_other) const { return data_ != p_other.data_; }

private:
    std::vector<uint8_t> data_;
};

}  // namespace godot
