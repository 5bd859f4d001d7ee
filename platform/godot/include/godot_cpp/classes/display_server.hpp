#pragma once

#include <cstdint>

#include "godot_cpp/classes/object.hpp"
#include "godot_cpp/variant/vector2i.hpp"

namespace godot {

class DisplayServer : public Object {
    GDCLASS(DisplayServer, Object)

public:
    static DisplayServer *get_singleton();
    Vector2i window_get_size(int32_t p_window = 0) const;

protected:
    static void _bind_methods() {}
};

}  // namespace godot
