#pragma once

#include <cstdint>
#include <variant>

#include "godot_cpp/core/defs.hpp"
#include "godot_cpp/variant/array.hpp"
#include "godot_cpp/variant/dictionary.hpp"
#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/packed_string_array.hpp"
#include "godot_cpp/variant/rect2.hpp"
#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/string_name.hpp"
#include "godot_cpp/variant/vector2.hpp"
#include "godot_cpp/variant/vector2i.hpp"

namespace godot {

class Object;

class Variant {
public:
    enum Type {
        NIL,
        BOOL,
        INT,
        FLOAT,
        STRING,
        VECTOR2,
        VECTOR2I,
        RECT2,
        RECT2I,
        VECTOR3,
        VECTOR3I,
        TRANSFORM2D,
        VECTOR4,
        VECTOR4I,
        PLANE,
        QUATERNION,
        AABB,
        BASIS,
        TRANSFORM3D,
        PROJECTION,
        COLOR,
        STRING_NAME,
        NODE_PATH,
        RID,
        OBJECT,
        CALLABLE,
        SIGNAL,
        DICTIONARY,
        ARRAY,
        PACKED_BYTE_ARRAY,
        PACKED_INT32_ARRAY,
        PACKED_INT64_ARRAY,
        PACKED_FLOAT32_ARRAY,
        PACKED_FLOAT64_ARRAY,
        PACKED_STRING_ARRAY,
        PACKED_VECTOR2_ARRAY,
        PACKED_VECTOR3_ARRAY,
        PACKED_COLOR_ARRAY,
        PACKED_VECTOR4_ARRAY,
        VARIANT_MAX
    };

    Variant() = default;
    Variant(bool p_value) : value_(p_value) {}                            // NOLINT
    Variant(int64_t p_value) : value_(p_value) {}                         // NOLINT
    Variant(int32_t p_value) : value_(static_cast<int64_t>(p_value)) {}   // NOLINT
    Variant(uint32_t p_value) : value_(static_cast<int64_t>(p_value)) {}  // NOLINT
    Variant(uint64_t p_value) : value_(static_cast<int64_t>(p_value)) {}  // NOLINT
    Variant(double p_value) : value_(p_value) {}                          // NOLINT
    Variant(float p_value) : value_(static_cast<double>(p_value)) {}      // NOLINT
    Variant(const char *p_latin1) : value_(String(p_latin1)) {}           // NOLINT
    Variant(const String &p_value) : value_(p_value) {}                   // NOLINT
    Variant(const StringName &p_value) : value_(p_value) {}               // NOLINT
    Variant(const Vector2 &p_value) : value_(p_value) {}                  // NOLINT
    Variant(const Vector2i &p_value) : value_(p_value) {}                 // NOLINT
    Variant(const Rect2 &p_value) : value_(p_value) {}                    // NOLINT
    Variant(const Array &p_value) : value_(p_value) {}                    // NOLINT
    Variant(const Dictionary &p_value) : value_(p_value) {}               // NOLINT
    Variant(const PackedByteArray &p_value) : value_(p_value) {}          // NOLINT
    Variant(const PackedStringArray &p_value) : value_(p_value) {}        // NOLINT
    Variant(const Object *p_object);                                      // NOLINT

    Type get_type() const;
    static const char *get_type_name(Type p_type);
    // Whether a value of type `from` may be passed where `to` is expected.
    static bool can_convert(Type p_from, Type p_to);

    operator bool() const;     // NOLINT(google-explicit-constructor)
    operator int64_t() const;  // NOLINT(google-explicit-constructor)
    operator int32_t() const { return static_cast<int32_t>(operator int64_t()); }  // NOLINT
    operator double() const;                                                       // NOLINT
    operator float() const { return static_cast<float>(operator double()); }       // NOLINT
    operator String() const;                                                       // NOLINT
    operator StringName() const;                                                   // NOLINT
    operator Rect2() const;                                                        // NOLINT
    operator Array() const;                                                        // NOLINT
    operator Dictionary() const;                                                   // NOLINT
    operator PackedByteArray() const;                                              // NOLINT
    operator PackedStringArray() const;                                            // NOLINT
    operator Object *() const;                                                     // NOLINT

    // Readable text of the value, as the engine's str() gives it.
    String stringify() const;

    bool operator==(const Variant &p_other) const;
    bool operator!=(const Variant &p_other) const { return !(*this == p_other); }

private:
    struct ObjectRef {
        Object *object = nullptr;
        uint64_t id = 0;
        bool operator==(const ObjectRef &p_other) const { return id == p_other.id; }
    };

    std::variant<std::monostate, bool, int64_t, double, String, Vector2, Vector2i, Rect2,
                 StringName, ObjectRef, Dictionary, Array, PackedByteArray, PackedStringArray>
        value_;
};

}  // namespace godot
