#include "godot_cpp/classes/display_server.hpp"

#include <atomic>

#include "internal.hpp"

namespace godot {
namespace {

std::atomic<int> window_width{1280};
std::atomic<int> window_height{720};

}  // namespace

DisplayServer *DisplayServer::get_singleton() {
    static DisplayServer *singleton = new DisplayServer();  // lives as long as the engine
    return singleton;
}

Vector2i DisplayServer::window_get_size(int32_t) const {
    return Vector2i(window_width.load(), window_height.load());
}

namespace internal {

void set_window_size(int p_width, int p_height) {
    window_width.store(p_width);
    window_height.store(p_height);
}

}  // namespace internal
}  // namespace godot
