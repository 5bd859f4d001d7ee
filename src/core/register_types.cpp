#include <gdextension_interface.h>

#include "ble/zo_ble.hpp"
#include "bonjour/zo_bonjour.hpp"
#include "core/entry.hpp"
#include "godot_cpp/core/class_db.hpp"
#include "godot_cpp/core/defs.hpp"
#include "godot_cpp/godot.hpp"
#include "share/zo_share.hpp"
#include "zo/dispatch/queue.hpp"

namespace {

// The one place that lists the scripting classes, in registration order.
void initializeModule(godot::ModuleInitializationLevel level) {
    if (level != godot::MODULE_INITIALIZATION_LEVEL_SCENE) {
        return;
    }
    godot::ClassDB::register_class<zo::ZoBle>();
    godot::ClassDB::register_class<zo::ZoBonjour>();
    godot::ClassDB::register_class<zo::ZoShare>();
}

// The bindings unregister the classes themselves. The engine unloads the library next, so no
// thread of ours may still be running its code.
void terminateModule(godot::ModuleInitializationLevel level) {
    if (level == godot::MODULE_INITIALIZATION_LEVEL_SCENE) {
        zo::dispatch::shutdown();
    }
}

}  // namespace

extern "C" {

GDExtensionBool GDE_EXPORT zo_ble_library_init(
    GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
    GDExtensionInitialization *r_initialization) {
    godot::GDExtensionBinding::InitObject init(p_get_proc_address, p_library, r_initialization);
    init.register_initializer(initializeModule);
    init.register_terminator(terminateModule);
    init.set_minimum_library_initialization_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
    return init.init();
}
}
