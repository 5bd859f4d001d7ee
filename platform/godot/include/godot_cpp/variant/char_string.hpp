#pragma once

#include <cstdint>
#include <string>

namespace godot {

// A NUL-terminated byte string, as String::utf8() returns it.
class CharString {
public:
    CharString() = default;
    explicit CharString(std::string data) : data_(std::move(data)) {}

    const char *get_data() const { return data_.c_str(); }
    const char *ptr() const { return data_.c_str(); }
    int64_t length() const { return static_cast<int64_t>(data_.size()); }
    int64_t size() const { return length() + 1; }

private:
    std::string data_;
};

}  // namespace godot
