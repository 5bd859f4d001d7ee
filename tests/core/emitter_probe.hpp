#pragma once

#include "godot_cpp/classes/ref_counted.hpp"
#include "godot_cpp/core/class_db.hpp"
#include "godot_cpp/core/object.hpp"

namespace zo::testing {

// A scripting class that only declares signals of each argument shape the library emits.
class EmitterProbe : public godot::RefCounted {
    GDCLASS(EmitterProbe, godot::RefCounted)

protected:
    static void _bind_methods() {
        using godot::MethodInfo;
        using godot::PropertyInfo;
        using godot::Variant;
        ADD_SIGNAL(MethodInfo("number", PropertyInfo(Variant::INT, "value")));
        ADD_SIGNAL(MethodInfo("text", PropertyInfo(Variant::STRING, "text")));
        ADD_SIGNAL(MethodInfo(
            "op", PropertyInfo(Variant::STRING, "id"), PropertyInfo(Variant::INT, "op_id"),
            PropertyInfo(Variant::BOOL, "ok"), PropertyInfo(Variant::STRING, "error")));
        ADD_SIGNAL(MethodInfo("bytes", PropertyInfo(Variant::STRING, "id"),
                              PropertyInfo(Variant::STRING, "uuid"),
                              PropertyInfo(Variant::PACKED_BYTE_ARRAY, "bytes")));
    }
};

// Registers the probe class for the duration of a test.
struct ProbeClass {
    ProbeClass() {
        godot::ClassDB::set_current_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
        godot::ClassDB::register_class<EmitterProbe>();
    }
    ~ProbeClass() { godot::ClassDB::deinitialize(godot::MODULE_INITIALIZATION_LEVEL_SCENE); }
};

}  // namespace zo::testing
