#pragma once

#include <cstdint>
#include <mutex>

#include "godot_cpp/core/object.hpp"
#include "godot_cpp/variant/string_name.hpp"
#include "godot_cpp/variant/variant.hpp"

namespace zo {

// The one bridge from native work to a scripting object's signals. It knows the object only by
// its instance id and turns each emission into a deferred "emit_signal" on it, so scripts see
// signals on the main thread at the engine's next flush. Shared by the scripting object and
// its worker; once detached, nothing more is emitted.
class Emitter {
public:
    explicit Emitter(std::uint64_t id) : object_id(id) {}
    Emitter(const Emitter &) = delete;
    Emitter &operator=(const Emitter &) = delete;

    // Any thread. Arguments are engine values (String, PackedByteArray, Array, Dictionary,
    // bool) or 32-bit integers, which become 64-bit integer Variants.
    template <typename... Args>
    void emit(const char *signal, const Args &...arguments) {
        // Held across the lookup and the post, so a concurrent detach waits for this
        // emission and the object is never used after its destructor passed the detach.
        std::lock_guard<std::mutex> lock(mutex);
        if (object_id == 0) {
            return;
        }
        godot::Object *object = godot::ObjectDB::get_instance(object_id);
        if (object == nullptr) {
            return;
        }
        object->call_deferred(godot::StringName("emit_signal"),
                              godot::Variant(godot::StringName(signal)), toVariant(arguments)...);
    }

    // Called by the scripting object's destructor, before it shuts its worker down.
    void detach() {
        std::lock_guard<std::mutex> lock(mutex);
        object_id = 0;
    }

private:
    static godot::Variant toVariant(std::int32_t value) {
        return godot::Variant(static_cast<std::int64_t>(value));
    }
    template <typename T>
    static godot::Variant toVariant(const T &value) {
        return godot::Variant(value);
    }

    std::mutex mutex;
    std::uint64_t object_id;
};

}  // namespace zo
