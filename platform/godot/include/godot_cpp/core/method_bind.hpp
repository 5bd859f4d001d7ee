#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "godot_cpp/classes/object.hpp"
#include "godot_cpp/core/type_info.hpp"

namespace godot {

// A bound method: its name, argument names and types, and how to call it with engine values.
class MethodBind {
public:
    virtual ~MethodBind() = default;

    StringName name;
    StringName instance_class;
    std::vector<StringName> argument_names;
    std::vector<Variant::Type> argument_types;
    std::vector<Variant> default_arguments;  // for the last arguments, in order
    Variant::Type return_type = Variant::NIL;
    bool has_return = false;
    bool is_const = false;

    // Checks the count and types of the arguments, fills in defaults, then calls.
    Variant call(Object *p_object, const Variant **p_args, int p_count, CallError &r_error) const;

protected:
    virtual Variant invoke(Object *p_object, const Variant **p_args) const = 0;
};

template <typename T>
std::decay_t<T> zo_standin_cast(const Variant &p_value) {
    using Decayed = std::decay_t<T>;
    if constexpr (std::is_enum_v<Decayed>) {
        return static_cast<Decayed>(static_cast<int64_t>(p_value));
    } else if constexpr (std::is_integral_v<Decayed> && !std::is_same_v<Decayed, bool>) {
        return static_cast<Decayed>(static_cast<int64_t>(p_value));
    } else {
        return static_cast<Decayed>(p_value);
    }
}

template <typename C, typename R, bool Const, typename... Args>
class MethodBindT final : public MethodBind {
public:
    using Pointer = std::conditional_t<Const, R (C::*)(Args...) const, R (C::*)(Args...)>;

    explicit MethodBindT(Pointer p_method) : method_(p_method) {
        argument_types = {GetTypeInfo<Args>::VARIANT_TYPE...};
        has_return = !std::is_void_v<R>;
        if constexpr (!std::is_void_v<R>) {
            return_type = GetTypeInfo<R>::VARIANT_TYPE;
        }
        is_const = Const;
    }

protected:
    Variant invoke(Object *p_object, const Variant **p_args) const override {
        return invoke_indexed(static_cast<C *>(p_object), p_args,
                              std::index_sequence_for<Args...>{});
    }

private:
    template <size_t... I>
    Variant invoke_indexed(C *p_object, const Variant **p_args, std::index_sequence<I...>) const {
        if constexpr (std::is_void_v<R>) {
            (p_object->*method_)(zo_standin_cast<Args>(*p_args[I])...);
            return Variant();
        } else {
            return Variant((p_object->*method_)(zo_standin_cast<Args>(*p_args[I])...));
        }
    }

    Pointer method_;
};

template <typename C, typename R, typename... Args>
MethodBind *create_method_bind(R (C::*p_method)(Args...)) {
    return new MethodBindT<C, R, false, Args...>(p_method);
}

template <typename C, typename R, typename... Args>
MethodBind *create_method_bind(R (C::*p_method)(Args...) const) {
    return new MethodBindT<C, R, true, Args...>(p_method);
}

}  // namespace godot
