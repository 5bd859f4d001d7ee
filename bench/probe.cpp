#include "probe.hpp"

#include "godot_cpp/core/defs.hpp"

namespace zo::bench {

void SignalProbe::_bind_methods() {
    using godot::MethodInfo;
    using godot::PropertyInfo;
    using godot::Variant;
    ADD_SIGNAL(MethodInfo("device_found", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::STRING, "name"), PropertyInfo(Variant::INT, "rssi"),
                          PropertyInfo(Variant::DICTIONARY, "adv")));
    ADD_SIGNAL(MethodInfo("value_received", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::STRING, "char_uuid"),
                          PropertyInfo(Variant::PACKED_BYTE_ARRAY, "bytes")));
    ADD_SIGNAL(MethodInfo("op_completed", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::INT, "op_id"), PropertyInfo(Variant::BOOL, "ok"),
                          PropertyInfo(Variant::STRING, "error")));
    ADD_SIGNAL(MethodInfo("diagnostic", PropertyInfo(Variant::STRING, "text")));
    ADD_SIGNAL(MethodInfo("adapter_state_changed", PropertyInfo(Variant::INT, "state")));
}

Stage::Stage() {
    godot::ClassDB::set_current_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
    godot::ClassDB::register_class<SignalProbe>();
    probe_ = godot::Ref<SignalProbe>(memnew(SignalProbe));
}

Stage::~Stage() {
    engine_.flush();
    probe_.unref();
    godot::ClassDB::deinitialize(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
}

bool Stage::drain() {
    engine_.flush();
    return engine_.take_errors().empty();
}

}  // namespace zo::bench
