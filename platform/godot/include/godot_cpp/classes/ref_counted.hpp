#pragma once

#include <atomic>
#include <cstdint>

#include "godot_cpp/classes/object.hpp"

namespace godot {

class RefCounted : public Object {
    GDCLASS(RefCounted, Object)

public:
    RefCounted() = default;

    bool init_ref() { return reference(); }
    bool reference() {
        refcount_.fetch_add(1);
        return true;
    }
    // True when the last reference went.
    bool unreference() { return refcount_.fetch_sub(1) == 1; }

protected:
    static void _bind_methods() {}

private:
    std::atomic<int32_t> refcount_{0};
};

}  // namespace godot
