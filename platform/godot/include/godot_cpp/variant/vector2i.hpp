#pragma once

#include <cstdint>

namespace godot {

struct Vector2i {
    int32_t x = 0;
    int32_t y = 0;

    Vector2i() = default;
    Vector2i(int32_t p_x, int32_t p_y) : x(p_x), y(p_y) {}
    bool operator==(const Vector2i &p_other) const { return x == p_other.x && y == p_other.y; }
    bool operator!=(const Vector2i &p_other) const { return !(*this == p_other); }
};

}  // namespace godot
