#pragma once

#include <cstdint>
#include <memory>

#include "core/emitter.hpp"
#include "godot_cpp/classes/ref.hpp"
#include "godot_cpp/classes/ref_counted.hpp"
#include "godot_cpp/core/class_db.hpp"
#include "zo/host/engine.hpp"

namespace zo::bench {

// A scripting object that declares the signals the benchmarks emit, so that the engine can
// deliver every deferred call they post.
class SignalProbe : public godot::RefCounted {
    GDCLASS(SignalProbe, godot::RefCounted)

protected:
    static void _bind_methods();
};

// A live probe object and the engine around it. Deferred calls pile up while a benchmark
// runs; `drain` delivers them, outside the timed part, as the engine's next frame would.
class Stage {
public:
    Stage();
    ~Stage();
    Stage(const Stage &) = delete;
    Stage &operator=(const Stage &) = delete;

    std::uint64_t objectId() const { return probe_->get_instance_id(); }
    godot::Object *object() const { return probe_.ptr(); }
    // A new emitter bound to the probe.
    std::shared_ptr<Emitter> emitter() const { return std::make_shared<Emitter>(objectId()); }

    std::size_t pending() const { return engine_.pending(); }
    std::vector<host::Engine::PendingCall> pendingCalls() const { return engine_.pending_calls(); }
    // Runs the deferred calls; false when the engine refused one (wrong signal or arguments).
    bool drain();

private:
    host::Engine engine_;
    godot::Ref<SignalProbe> probe_;
};

}  // namespace zo::bench
