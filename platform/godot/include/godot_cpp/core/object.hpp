#pragma once

#include <cstdint>
#include <vector>

#include "godot_cpp/classes/object.hpp"
#include "godot_cpp/core/property_info.hpp"

namespace godot {

struct MethodInfo {
    StringName name;
    PropertyInfo return_val;
    uint32_t flags = METHOD_FLAGS_DEFAULT;
    std::vector<PropertyInfo> arguments;
    std::vector<Variant> default_arguments;

    MethodInfo() = default;
    template <typename... Args>
    explicit MethodInfo(const StringName &p_name, const Args &...p_args)
        : name(p_name), arguments{p_args...} {}
};

class ObjectDB {
public:
    // The live object with this id, or null once it has been freed.
    static Object *get_instance(uint64_t p_object_id);
};

}  // namespace godot
