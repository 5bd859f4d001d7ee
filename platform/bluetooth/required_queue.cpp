#include "zo/bluetooth/required_queue.hpp"

#include <cstdio>
#include <cstdlib>

namespace zo::bt {

void requireQueue(const dispatch::Queue *queue) {
    if (queue == nullptr) {
        std::fprintf(stderr, "zo_ble: CBCentralManager needs a queue\n");
        std::abort();
    }
}

}  // namespace zo::bt
