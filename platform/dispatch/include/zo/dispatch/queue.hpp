#pragma once

#include <functional>
#include <memory>

namespace zo::dispatch {

using Task = std::function<void()>;

// A serial queue: tasks run one at a time, in the order they were posted.
class Queue {
public:
    virtual ~Queue() = default;

    // Posts a task and returns at once.
    virtual void async(Task task) = 0;
    // Posts a task and waits until it has run. Never call it from the queue itself.
    virtual void sync(Task task) = 0;
    // Runs a task once, on this queue, after the delay (seconds from now).
    virtual void after(double seconds, Task task) = 0;
};

// The backend is chosen by the build: libdispatch on macOS, threads elsewhere, and a manual
// virtual-time backend for deterministic tests. Each provides these three functions.

// A new private serial queue. Tasks already posted still run after the last handle is gone.
std::shared_ptr<Queue> makeSerialQueue(const char *label);
// The queue on which user-interface work runs.
std::shared_ptr<Queue> mainQueue();
// Monotonic time in seconds, with sub-millisecond resolution.
double uptime();
// Called as the library is unloaded: ends the backend's own threads, so that none runs the
// library's code once it is gone. Each finishes the tasks it has ready; delayed tasks are
// dropped. A queue used afterwards drops what is posted to it and runs `sync` tasks on the
// calling thread; queues made afterwards work as usual.
void shutdown();

}  // namespace zo::dispatch
