// The room library's entry: the library's own initialization, with the room started once the
// scripting classes exist and stopped before they go.
#include <gdextension_interface.h>

#include <memory>
#include <string>

#include "core/entry.hpp"
#include "godot_cpp/classes/file_access.hpp"
#include "godot_cpp/core/defs.hpp"
#include "godot_cpp/variant/utility_functions.hpp"
#include "zo/room/description.hpp"
#include "zo/room/runner.hpp"

namespace {

constexpr const char *kRoomFile = "res://zo_ble_room.json";
// The game's window as the simulated desktop holds it, in points: the engine's default size.
constexpr double kWindowWidth = 1152;
constexpr double kWindowHeight = 648;

struct Library {
    GDExtensionInitialization inner{};
    std::unique_ptr<zo::room::Runner> room;
};

// The engine loads an extension once per process and calls back through this one pointer.
Library &library() {
    static Library instance;
    return instance;
}

std::string utf8(const godot::String &text) {
    const godot::CharString bytes = text.utf8();
    return std::string(bytes.get_data(), static_cast<std::size_t>(bytes.length()));
}

// The game's room, or the default one with the reason the game's file was refused.
void startRoom(Library &lib) {
    zo::room::Description room = zo::room::defaultRoom();
    std::string source = "the default room (no " + std::string(kRoomFile) + ")";
    if (godot::FileAccess::file_exists(kRoomFile)) {
        const std::string text = utf8(godot::FileAccess::get_file_as_string(kRoomFile));
        zo::room::ParsedRoom parsed = zo::room::parseRoom(text);
        if (parsed.room) {
            room = std::move(*parsed.room);
            source = kRoomFile;
        } else {
            source = "the default room, because " + std::string(kRoomFile) + " " + parsed.error;
        }
    }
    const std::string notice =
        "virtual room: ZoBle, ZoBonjour and ZoShare run on a simulated "
        "radio, LAN and share sheet, playing " +
        source;
    // Once in the engine's log, as a warning when the game's file was refused; the first
    // central hears it again as its first diagnostic.
    const godot::String line = godot::String::utf8(("zo_ble_room: " + notice).c_str());
    if (source.rfind("the default room, because", 0) == 0) {
        godot::UtilityFunctions::push_warning(line);
    } else {
        godot::UtilityFunctions::print(line);
    }
    lib.room =
        std::make_unique<zo::room::Runner>(std::move(room), kWindowWidth, kWindowHeight, notice);
    lib.room->start();
}

void initialize(void *userdata, GDExtensionInitializationLevel level) {
    Library &lib = *static_cast<Library *>(userdata);
    lib.inner.initialize(lib.inner.userdata, level);
    if (level == GDEXTENSION_INITIALIZATION_SCENE) {
        startRoom(lib);
    }
}

void deinitialize(void *userdata, GDExtensionInitializationLevel level) {
    Library &lib = *static_cast<Library *>(userdata);
    if (level == GDEXTENSION_INITIALIZATION_SCENE) {
        lib.room.reset();
    }
    lib.inner.deinitialize(lib.inner.userdata, level);
}

}  // namespace

extern "C" {

GDExtensionBool GDE_EXPORT zo_ble_room_library_init(
    GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
    GDExtensionInitialization *r_initialization) {
    if (!zo_ble_library_init(p_get_proc_address, p_library, r_initialization)) {
        return false;
    }
    Library &lib = library();
    lib.inner = *r_initialization;
    r_initialization->userdata = &lib;
    r_initialization->initialize = initialize;
    r_initialization->deinitialize = deinitialize;
    return true;
}
}
