#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "godot_cpp/classes/wrapped.hpp"
#include "godot_cpp/core/defs.hpp"
#include "godot_cpp/variant/callable.hpp"
#include "godot_cpp/variant/string_name.hpp"
#include "godot_cpp/variant/variant.hpp"

namespace godot {

struct CallError {
    enum Type {
        CALL_OK,
        CALL_ERROR_INVALID_METHOD,
        CALL_ERROR_INVALID_ARGUMENT,
        CALL_ERROR_TOO_MANY_ARGUMENTS,
        CALL_ERROR_TOO_FEW_ARGUMENTS,
        CALL_ERROR_INSTANCE_IS_NULL,
        CALL_ERROR_METHOD_NOT_CONST,
    };
    Type error = CALL_OK;
    int argument = 0;
    int expected = 0;
};

namespace internal {
// The engine's queue of deferred calls (stand-in side).
void push_deferred_call(uint64_t p_object_id, const StringName &p_method,
                        std::vector<Variant> p_args);
}  // namespace internal

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    static StringName get_class_static() { return StringName("Object"); }
    virtual String get_class() const { return String("Object"); }
    uint64_t get_instance_id() const { return instance_id_; }

    template <typename... Args>
    Variant call_deferred(const StringName &p_method, const Args &...p_args) {
        internal::push_deferred_call(instance_id_, p_method,
                                     std::vector<Variant>{Variant(p_args)...});
        return Variant();
    }

    template <typename... Args>
    Error emit_signal(const StringName &p_signal, const Args &...p_args) {
        return with_arguments(
            [&](const Variant **p_pointers, int p_count) {
                return emit_signalp(p_signal, p_pointers, p_count);
            },
            p_args...);
    }

    template <typename... Args>
    Variant call(const StringName &p_method, const Args &...p_args) {
        return with_arguments(
            [&](const Variant **p_pointers, int p_count) {
                CallError error;
                return callp(p_method, p_pointers, p_count, error);
            },
            p_args...);
    }

    Error connect(const StringName &p_signal, const Callable &p_callable, uint32_t p_flags = 0);
    bool has_signal(const StringName &p_signal) const;

    // Calls a bound method (or "emit_signal") by name with engine values.
    Variant callp(const StringName &p_method, const Variant **p_args, int p_count,
                  CallError &r_error);
    Error emit_signalp(const StringName &p_signal, const Variant **p_args, int p_count);

protected:
    static void _bind_methods() {}

private:
    // Calls `p_call` with the arguments as engine values, in the pointer form callp takes.
    template <typename Call, typename... Args>
    static auto with_arguments(Call p_call, const Args &...p_args) {
        Variant values[] = {Variant(), Variant(p_args)...};
        const Variant *pointers[sizeof...(Args) + 1];
        for (size_t i = 0; i < sizeof...(Args); ++i) {
            pointers[i] = &values[i + 1];
        }
        return p_call(pointers, static_cast<int>(sizeof...(Args)));
    }

    friend class ClassDB;
    uint64_t instance_id_;
    std::map<StringName, std::vector<Callable>> connections_;
};

}  // namespace godot
