#pragma once

#include <dispatch/dispatch.h>

#include "zo/dispatch/queue.hpp"

namespace zo::dispatch {

// The libdispatch queue behind a queue of the libdispatch backend, for platform APIs that
// deliver on a queue of their own choosing (CoreBluetooth); null for any other queue.
dispatch_queue_t nativeQueue(const Queue &queue);

}  // namespace zo::dispatch
