#include <gdextension_interface.h>

#include "bench_floor.hpp"
#include "godot_cpp/core/defs.hpp"
#include "godot_cpp/godot.hpp"

namespace {

void initializeModule(godot::ModuleInitializationLevel level) {
    if (level == godot::MODULE_INITIALIZATION_LEVEL_SCENE) {
        godot::ClassDB::register_class<zo::bench::ZoBenchFloor>();
    }
}

void terminateModule(godot::ModuleInitializationLevel) {}

}  // namespace

extern "C" GDExtensionBool GDE_EXPORT zo_bench_floor_init(
    GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
    GDExtensionInitialization *r_initialization) {
    godot::GDExtensionBinding::InitObject init(p_get_proc_address, p_library, r_initialization);
    init.register_initializer(initializeModule);
    init.register_terminator(terminateModule);
    init.set_minimum_library_initialization_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
    return init.init();
}
