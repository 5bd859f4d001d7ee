#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "godot_cpp/variant/variant.hpp"

// Stand-in internals shared by its own sources and the host.
namespace godot::internal {

// Errors the engine would print; the host collects them.
void report_error(const std::string &p_message);
std::vector<std::string> take_errors();

// Runs the deferred calls posted so far, and those they post, on the calling thread.
size_t flush_deferred_calls();
size_t pending_deferred_calls();

struct PendingCall {
    uint64_t object_id;
    std::string method;
    std::vector<Variant> args;
};
// A copy of the calls waiting for the next flush, oldest first.
std::vector<PendingCall> peek_deferred_calls();
void clear_deferred_calls();

void set_window_size(int p_width, int p_height);

}  // namespace godot::internal
