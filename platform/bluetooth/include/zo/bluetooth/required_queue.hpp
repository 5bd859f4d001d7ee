#pragma once

#include "zo/dispatch/queue.hpp"

namespace zo::bt {

// Every backend's rule for a central manager made without a queue: the process stops with a
// message, as the framework's fallback to the main queue would run callbacks off the caller's
// queue.
void requireQueue(const dispatch::Queue *queue);

}  // namespace zo::bt
