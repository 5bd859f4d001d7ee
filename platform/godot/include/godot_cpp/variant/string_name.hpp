#pragma once

#include <cstdint>

#include "godot_cpp/variant/string.hpp"

namespace godot {

namespace internal {
// One interned name; never freed, never changed once published.
struct InternedName {
    String text;
    uint32_t hash;
};
}  // namespace internal

// An engine name, interned in a process-wide table: constructing one looks its text up (any
// thread), and copies and equality are pointer operations.
class StringName {
public:
    StringName() = default;
    StringName(const char *p_name);    // NOLINT(google-explicit-constructor)
    StringName(const String &p_name);  // NOLINT(google-explicit-constructor)

    operator String() const { return name_ != nullptr ? name_->text : String(); }  // NOLINT
    bool is_empty() const { return name_ == nullptr; }
    bool operator==(const StringName &p_other) const { return name_ == p_other.name_; }
    bool operator!=(const StringName &p_other) const { return name_ != p_other.name_; }
    // By text, so that ordered containers keep the same order from run to run.
    bool operator<(const StringName &p_other) const {
        return name_ != p_other.name_ && String(*this) < String(p_other);
    }
    uint32_t hash() const { return name_ != nullptr ? name_->hash : String().hash(); }

private:
    const internal::InternedName *name_ = nullptr;  // null for the empty name
};

}  // namespace godot
