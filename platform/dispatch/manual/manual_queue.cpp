// Manual backend: one virtual clock and one ready list for all queues, driven by the test.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "zo/dispatch/manual.hpp"
#include "zo/dispatch/queue.hpp"

namespace zo::dispatch {
namespace {

struct World {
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
    if (w.ready.empty()) {
        return false;
    }
    Task task = std::move(w.ready.front().second);
    w.ready.pop_front();
    task();
    return true;
}

class ManualQueue final : public Queue {
public:
    void async(Task task) override {
        World &w = world();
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
    while (!w.delayed.empty() && w.delayed.begin()->first.first <= target) {
        auto first = w.delayed.begin();
        w.clock = first->first.first;
        Task task = std::move(first->second);
        w.delayed.erase(first);
        task();
        runUntilIdle();
    }
    w.clock = target;
}

double now() {
    return world().clock;
}

std::size_t pending() {
    return world().ready.size() + world().delayed.size();
}

void reset() {
    World &w = world();
    // Tasks may own objects whose destructors post again; clear until nothing is left.
    while (!w.ready.empty() || !w.delayed.empty()) {
        auto ready = std::move(w.ready);
        auto delayed = std::move(w.delayed);
        w.ready.clear();
        w.delayed.clear();
    }
    w.clock = 1000.0;
}

}  // namespace manual
}  // namespace zo::dispatch
