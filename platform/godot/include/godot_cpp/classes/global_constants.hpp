#pragma once

#include <cstdint>

namespace godot {

enum PropertyHint {
    PROPERTY_HINT_NONE = 0,
};

enum PropertyUsageFlags : uint32_t {
    PROPERTY_USAGE_NONE = 0,
    PROPERTY_USAGE_STORAGE = 2,
    PROPERTY_USAGE_EDITOR = 4,
    PROPERTY_USAGE_DEFAULT = 6,
};

enum MethodFlags : uint32_t {
    METHOD_FLAG_NORMAL = 1,
    METHOD_FLAG_CONST = 4,
    METHOD_FLAGS_DEFAULT = METHOD_FLAG_NORMAL,
};

}  // namespace godot
