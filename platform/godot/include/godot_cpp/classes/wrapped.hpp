#pragma once

#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/string_name.hpp"

namespace godot {
class ClassDB;
}

// Declares a scripting class: its name, its parent and the hook ClassDB uses to bind it.
#define GDCLASS(m_class, m_inherits)                       \
private:                                                   \
    friend class ::godot::ClassDB;                         \
                                                           \
public:                                                    \
    using self_type = m_class;                             \
    using parent_type = m_inherits;                        \
    static ::godot::StringName get_class_static() {        \
        return ::godot::StringName(#m_class);              \
    }                                                      \
    static ::godot::StringName get_parent_class_static() { \
        return m_inherits::get_class_static();             \
    }                                                      \
    ::godot::String get_class() const override {           \
        return ::godot::String(#m_class);                  \
    }                                                      \
                                                           \
private:
