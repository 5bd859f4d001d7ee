#pragma once

#include <array>

#include "godot_cpp/classes/ref_counted.hpp"
#include "godot_cpp/core/class_db.hpp"
#include "godot_cpp/variant/array.hpp"
#include "godot_cpp/variant/string_name.hpp"
#include "godot_cpp/variant/variant.hpp"

namespace zo::bench {

// What a native plugin written with godot-cpp pays at the least for one event: its signals have
// the library's signatures, and it emits a payload whose Variants are already built. Also the
// benchmark's clock and heap allocation count for scripts.
class ZoBenchFloor : public godot::RefCounted {
    GDCLASS(ZoBenchFloor, godot::RefCounted)

public:
    // Keeps the arguments of one signal's payload, built once.
    void set_payload(const godot::StringName &signal, const godot::Array &arguments);
    // Emits the kept payload `count` times in a row, synchronously.
    void emit_prebuilt(const godot::StringName &signal, int64_t count);

    // A monotonic clock in nanoseconds.
    static int64_t now_ns();
    // Heap allocations of the whole process so far; -1 without the preloaded counter.
    static int64_t heap_allocations();

protected:
    static void _bind_methods();

private:
    struct Payload {
        godot::StringName signal;
        std::array<godot::Variant, 4> arguments;
        int64_t count = 0;
    };
    std::array<Payload, 4> payloads;
    int64_t used = 0;
};

}  // namespace zo::bench
