#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "godot_cpp/classes/object.hpp"
#include "godot_cpp/core/memory.hpp"
#include "godot_cpp/core/method_bind.hpp"
#include "godot_cpp/core/object.hpp"
#include "godot_cpp/godot.hpp"

namespace godot {

struct MethodDefinition {
    StringName name;
    std::vector<StringName> args;

    MethodDefinition() = default;
    MethodDefinition(const char *p_name) : name(p_name) {}  // NOLINT(google-explicit-constructor)
    MethodDefinition(const StringName &p_name) : name(p_name) {}  // NOLINT
};

template <typename... Args>
MethodDefinition D_METHOD(const StringName &p_name, const Args &...p_args) {
    MethodDefinition definition(p_name);
    definition.args = {StringName(p_args)...};
    return definition;
}

// What the engine keeps of one registered class.
struct ClassRecord {
    struct Constant {
        StringName enum_name;
        StringName name;
        int64_t value = 0;
        bool is_bitfield = false;
    };

    StringName name;
    StringName parent;
    bool is_virtual = false;
    bool is_abstract = false;
    ModuleInitializationLevel level = MODULE_INITIALIZATION_LEVEL_SCENE;
    std::function<Object *()> create;
    std::vector<std::unique_ptr<MethodBind>> methods;  // in binding order
    std::vector<MethodInfo> signals;                   // in binding order
    std::vector<Constant> constants;                   // in binding order

    const MethodBind *find_method(const StringName &p_name) const;
    const MethodInfo *find_signal(const StringName &p_name) const;
};

class ClassDB {
public:
    template <typename T, bool is_abstract = false>
    static void register_class(bool p_virtual = false) {
        ClassRecord &record = begin_class(T::get_class_static(), T::get_parent_class_static());
        record.is_virtual = p_virtual;
        record.is_abstract = is_abstract;
        if constexpr (!is_abstract) {
            record.create = [] { return static_cast<Object *>(memnew(T)); };
        }
        if (&T::_bind_methods != &T::parent_type::_bind_methods) {
            T::_bind_methods();
        }
        end_class();
    }

    template <typename M, typename... DefaultArgs>
    static MethodBind *bind_method(const MethodDefinition &p_definition, M p_method,
                                   const DefaultArgs &...p_defaults) {
        MethodBind *bind = create_method_bind(p_method);
        bind->name = p_definition.name;
        bind->argument_names = p_definition.args;
        bind->default_arguments = {Variant(p_defaults)...};
        return add_method(bind);
    }

    static void add_signal(const StringName &p_class, const MethodInfo &p_signal);
    static void bind_integer_constant(const StringName &p_class_name, const StringName &p_enum_name,
                                      const StringName &p_constant_name, GDExtensionInt p_value,
                                      bool p_is_bitfield = false);

    // Stand-in side: what the host reads.
    static const std::vector<std::unique_ptr<ClassRecord>> &classes();
    static const ClassRecord *find_class(const StringName &p_name);
    static void set_current_level(ModuleInitializationLevel p_level);
    static void deinitialize(ModuleInitializationLevel p_level);

private:
    static ClassRecord &begin_class(const StringName &p_name, const StringName &p_parent);
    static void end_class();
    static ClassRecord *find_class_mutable(const StringName &p_name);
    static MethodBind *add_method(MethodBind *p_bind);
};

}  // namespace godot

#define ADD_SIGNAL(m_signal) ::godot::ClassDB::add_signal(get_class_static(), m_signal)
#define BIND_CONSTANT(m_constant) \
    ::godot::ClassDB::bind_integer_constant(get_class_static(), "", #m_constant, m_constant)
