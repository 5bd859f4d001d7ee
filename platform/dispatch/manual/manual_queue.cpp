// Manual backend: one virtual clock and one ready list for all queues, driven by the test.
// Tasks may be posted from any thread (a platform thread delivering a reply, as a real queue
// allows); they run only on the thread that drives the backend.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "zo/dispatch/manual.hpp"
#include "zo/dispatch/queue.hpp"

namespace zo::dispatch {
namespace {

struct World {
    std::mutex mutex;  // guards the lists, never held while a task runs
    double clock = 1000.0;
    std::uint64_t sequence = 0;
    std::deque<std::pair<std::uint64_t, Task>> ready;
    std::multimap<std::pair<double, std::uint64_t>, Task> delayed;
};

World &world() {
    static World instance;
    return instance;
}

bool runOne() {
    World &w = world();
    Task task;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (w.ready.empty()) {
            return false;
        }
        task = std::move(w.ready.front().second);
        w.ready.pop_front();
    }
    task();
    return true;
}

class ManualQueue final : public Queue {
public:
    void async(Task task) override {
        World &w = world();
        std::lock_guard<std::mutex> lock(w.mutex);
        w.ready.emplace_back(++w.sequence, std::move(task));
    }

    void sync(Task task) override {
        bool done = false;
        async([&done, t = std::move(task)] {
            t();
            done = true;
        });
        while (!done && runOne()) {
        }
    }

    void after(double seconds, Task task) override {
        World &w = world();
        std::lock_guard<std::mutex> lock(w.mutex);
        double due = w.clock + (seconds > 0 ? seconds : 0);
        w.delayed.emplace(std::make_pair(due, ++w.sequence), std::move(task));
    }
};

}  // namespace

std::shared_ptr<Queue> makeSerialQueue(const char * /*label*/) {
    return std::make_shared<ManualQueue>();
}

std::shared_ptr<Queue> mainQueue() {
    static std::shared_ptr<Queue> main = std::make_shared<ManualQueue>();
    return main;
}

double uptime() {
    return world().clock;
}

// No threads of its own; tests reset its world themselves.
void shutdown() {}

namespace manual {

std::size_t runUntilIdle() {
    std::size_t count = 0;
    while (runOne()) {
        ++count;
    }
    return count;
}

void advance(double seconds) {
    World &w = world();
    double target = w.clock + (seconds > 0 ? seconds : 0);
    runUntilIdle();
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            if (w.delayed.empty() || w.delayed.begin()->first.first > target) {
                w.clock = target;
                return;
            }
            auto first = w.delayed.begin();
            w.clock = first->first.first;
            task = std::move(first->second);
            w.delayed.erase(first);
        }
        task();
        runUntilIdle();
    }
}

double now() {
    return world().clock;
}

std::size_t pending() {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.ready.size() + w.delayed.size();
}

void reset() {
    World &w = world();
    // Tasks may own objects whose destructors post again; clear until nothing is left.
    for (;;) {
        std::deque<std::pair<std::uint64_t, Task>> ready;
        std::multimap<std::pair<double, std::uint64_t>, Task> delayed;
        {
            std::lock_guard<std::mutex> lock(w.mutex);
            if (w.ready.empty() && w.delayed.empty()) {
                w.clock = 1000.0;
                return;
            }
            ready.swap(w.ready);
            delayed.swap(w.delayed);
        }
    }
}

}  // namespace manual
}  // namespace zo::dispatch
