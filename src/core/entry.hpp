#pragma once

#include <gdextension_interface.h>

extern "C" {
// The library's one exported symbol: the engine's entry into the extension.
GDExtensionBool zo_ble_library_init(GDExtensionInterfaceGetProcAddress p_get_proc_address,
                                    GDExtensionClassLibraryPtr p_library,
                                    GDExtensionInitialization *r_initialization);
}
