#include "bench_floor.hpp"

#include <dlfcn.h>

#include <chrono>
#include <cstdint>

using godot::ClassDB;
using godot::D_METHOD;
using godot::MethodInfo;
using godot::PropertyInfo;
using godot::Variant;

namespace zo::bench {

void ZoBenchFloor::_bind_methods() {
    ClassDB::bind_method(D_METHOD("set_payload", "signal", "arguments"),
                         &ZoBenchFloor::set_payload);
    ClassDB::bind_method(D_METHOD("emit_prebuilt", "signal", "count"),
                         &ZoBenchFloor::emit_prebuilt);
    ClassDB::bind_static_method("ZoBenchFloor", D_METHOD("now_ns"), &ZoBenchFloor::now_ns);
    ClassDB::bind_static_method("ZoBenchFloor", D_METHOD("heap_allocations"),
                                &ZoBenchFloor::heap_allocations);
    // The library's signatures, so one script handler serves both.
    ADD_SIGNAL(MethodInfo("device_found", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::STRING, "name"), PropertyInfo(Variant::INT, "rssi"),
                          PropertyInfo(Variant::DICTIONARY, "adv")));
    ADD_SIGNAL(MethodInfo("value_received", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::STRING, "char_uuid"),
                          PropertyInfo(Variant::PACKED_BYTE_ARRAY, "bytes")));
    ADD_SIGNAL(MethodInfo("op_completed", PropertyInfo(Variant::STRING, "id"),
                          PropertyInfo(Variant::INT, "op_id"), PropertyInfo(Variant::BOOL, "ok"),
                          PropertyInfo(Variant::STRING, "error")));
    ADD_SIGNAL(MethodInfo("service_found", PropertyInfo(Variant::STRING, "name"),
                          PropertyInfo(Variant::STRING, "host"), PropertyInfo(Variant::INT, "port"),
                          PropertyInfo(Variant::DICTIONARY, "txt")));
}

void ZoBenchFloor::set_payload(const godot::StringName &signal, const godot::Array &arguments) {
    Payload *slot = nullptr;
    for (int64_t i = 0; i < used; ++i) {
        if (payloads[static_cast<std::size_t>(i)].signal == signal) {
            slot = &payloads[static_cast<std::size_t>(i)];
        }
    }
    if (slot == nullptr) {
        ERR_FAIL_COND(used == static_cast<int64_t>(payloads.size()));
        slot = &payloads[static_cast<std::size_t>(used++)];
        slot->signal = signal;
    }
    ERR_FAIL_COND(arguments.size() > static_cast<int64_t>(slot->arguments.size()));
    slot->count = arguments.size();
    for (int64_t i = 0; i < slot->count; ++i) {
        slot->arguments[static_cast<std::size_t>(i)] = arguments[i];
    }
}

void ZoBenchFloor::emit_prebuilt(const godot::StringName &signal, int64_t count) {
    for (const Payload &payload : payloads) {
        if (payload.signal != signal) {
            continue;
        }
        const auto &a = payload.arguments;
        for (int64_t i = 0; i < count; ++i) {
            if (payload.count == 3) {
                emit_signal(payload.signal, a[0], a[1], a[2]);
            } else {
                emit_signal(payload.signal, a[0], a[1], a[2], a[3]);
            }
        }
        return;
    }
    ERR_FAIL_MSG("no payload kept for this signal");
}

int64_t ZoBenchFloor::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t ZoBenchFloor::heap_allocations() {
    using Counter = std::uint64_t (*)();
    static const auto counter =
        reinterpret_cast<Counter>(dlsym(RTLD_DEFAULT, "zo_bench_heap_allocations"));
    return counter != nullptr ? static_cast<int64_t>(counter()) : -1;
}

}  // namespace zo::bench
