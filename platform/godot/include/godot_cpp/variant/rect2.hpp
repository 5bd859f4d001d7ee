#pragma once

#include "godot_cpp/variant/vector2.hpp"

namespace godot {

struct Rect2 {
    Vector2 position;
    Vector2 size;

    Rect2() = default;
    Rect2(real_t p_x, real_t p_y, real_t p_width, real_t p_height)
        : position(p_x, p_y), size(p_width, p_height) {}
    Rect2(const Vector2 &p_position, const Vector2 &p_size) : position(p_position), size(p_size) {}
    bool operator==(const Rect2 &p_other) const {
        return position == p_other.position && size == p_other.size;
    }
    bool operator!=(const Rect2 &p_other) const { return !(*this == p_other); }
};

}  // namespace godot
