#pragma once

#include "godot_cpp/variant/string.hpp"

namespace godot {

// An engine name: compares like its text.
class StringName {
public:
    StringName() = default;
    StringName(const char *p_name) : name_(p_name) {}    // NOLINT(google-explicit-constructor)
    StringName(const String &p_name) : name_(p_name) {}  // NOLINT(google-explicit-constructor)

    operator String() const { return name_; }  // NOLINT(google-explicit-constructor)
    bool is_empty() const { return name_.is_empty(); }
    bool operator==(const StringName &p_other) const { return name_ == p_other.name_; }
    bool operator!=(const StringName &p_other) const { return name_ != p_other.name_; }
    bool operator<(const StringName &p_other) const { return name_ < p_other.name_; }
    uint32_t hash() const { return name_.hash(); }

private:
    String name_;
};

}  // namespace godot
