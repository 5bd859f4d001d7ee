#pragma once

#include <string>

#include "checklist.hpp"
#include "output.hpp"
#include "zo/host/engine.hpp"

// One part of the game script. Like a game script, it sees the library only through the
// engine: objects made by class name, methods called by name with Variants, and signals.
namespace zo::demo {

class ScriptPart {
public:
    ScriptPart(host::Engine &engine, Output &out, Checklist &checks)
        : engine_(engine), out_(out), checks_(checks) {}
    virtual ~ScriptPart() = default;
    ScriptPart(const ScriptPart &) = delete;
    ScriptPart &operator=(const ScriptPart &) = delete;

    // The first frame.
    virtual void start(double now) = 0;
    // Every frame, after the engine delivered the frame's signals.
    virtual void frame(double /*now*/) {}
    // The run is ending: undo what was set up, so that the endings can be seen.
    virtual void wrapUp(double /*now*/) {}
    // The script lets its objects go.
    virtual void finish() = 0;

protected:
    // A new object of the class, or an invalid one after saying why.
    host::Object make(const std::string &className, Checklist::Item item) {
        host::Object object = engine_.instantiate(className);
        if (!object.is_valid()) {
            checks_.fail(item, "the engine has no class " + className);
        }
        return object;
    }
    godot::Variant call(const host::Object &object, const std::string &method,
                        const host::Args &args, Checklist::Item item) {
        host::CallResult result = engine_.call(object, method, args);
        if (!result.ok()) {
            checks_.fail(item, "the engine refused the call of " + method);
        }
        return result.value;
    }

    host::Engine &engine_;
    Output &out_;
    Checklist &checks_;
};

}  // namespace zo::demo
