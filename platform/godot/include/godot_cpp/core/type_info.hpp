#pragma once

#include <type_traits>

#include "godot_cpp/variant/variant.hpp"

namespace godot {

// The engine type that stands for a C++ argument or return type.
template <typename T, typename = void>
struct GetTypeInfo {
    static constexpr Variant::Type VARIANT_TYPE = Variant::NIL;
};

template <typename T>
struct GetTypeInfo<T, std::enable_if_t<std::is_same_v<std::decay_t<T>, bool>>> {
    static constexpr Variant::Type VARIANT_TYPE = Variant::BOOL;
};
template <typename T>
struct GetTypeInfo<T, std::enable_if_t<std::is_integral_v<std::decay_t<T>> &&
                                       !std::is_same_v<std::decay_t<T>, bool>>> {
    static constexpr Variant::Type VARIANT_TYPE = Variant::INT;
};
template <typename T>
struct GetTypeInfo<T, std::enable_if_t<std::is_enum_v<std::decay_t<T>>>> {
    static constexpr Variant::Type VARIANT_TYPE = Variant::INT;
};
template <typename T>
struct GetTypeInfo<T, std::enable_if_t<std::is_floating_point_v<std::decay_t<T>>>> {
    static constexpr Variant::Type VARIANT_TYPE = Variant::FLOAT;
};

#define ZO_STANDIN_TYPE_INFO(m_type, m_variant_type)                                   \
    template <typename T>                                                              \
    struct GetTypeInfo<T, std::enable_if_t<std::is_same_v<std::decay_t<T>, m_type>>> { \
        static constexpr Variant::Type VARIANT_TYPE = Variant::m_variant_type;         \
    };

ZO_STANDIN_TYPE_INFO(String, STRING)
ZO_STANDIN_TYPE_INFO(StringName, STRING_NAME)
ZO_STANDIN_TYPE_INFO(Vector2, VECTOR2)
ZO_STANDIN_TYPE_INFO(Vector2i, VECTOR2I)
ZO_STANDIN_TYPE_INFO(Rect2, RECT2)
ZO_STANDIN_TYPE_INFO(Array, ARRAY)
ZO_STANDIN_TYPE_INFO(Dictionary, DICTIONARY)
ZO_STANDIN_TYPE_INFO(PackedByteArray, PACKED_BYTE_ARRAY)
ZO_STANDIN_TYPE_INFO(PackedStringArray, PACKED_STRING_ARRAY)

#undef ZO_STANDIN_TYPE_INFO

}  // namespace godot
