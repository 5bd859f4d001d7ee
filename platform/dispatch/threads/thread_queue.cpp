// Thread backend: each serial queue is one worker thread with a ready list and a timer list.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "zo/dispatch/queue.hpp"

namespace zo::dispatch {
namespace {

using Clock = std::chrono::steady_clock;

// Shared by the handle and the worker thread, so that tasks posted before the last handle goes
// still run (as with libdispatch, where a pending block retains its queue).
struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> ready;
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, Task> delayed;
    std::uint64_t sequence = 0;
    bool released = false;
};

void work(const std::shared_ptr<State> &state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
        if (!state->ready.empty()) {
            Task task = std::move(state->ready.front());
            state->ready.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // release what the task holds before taking the lock again
            lock.lock();
            continue;
        }
        if (!state->delayed.empty()) {
            auto first = state->delayed.begin();
            if (first->first.first <= Clock::now()) {
                state->ready.push_back(std::move(first->second));
                state->delayed.erase(first);
                continue;
            }
            // Even once released, pending timers still fire, as libdispatch's do.
            state->wake.wait_until(lock, first->first.first);
            continue;
        }
        if (state->released) {
            return;
        }
        state->wake.wait(lock);
    }
}

class ThreadQueue final : public Queue {
public:
    ThreadQueue() : state_(std::make_shared<State>()) {
        std::thread([s = state_] { work(s); }).detach();
    }

    ~ThreadQueue() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released = true;
        state_->wake.notify_one();
    }

    ThreadQueue(const ThreadQueue &) = delete;
    ThreadQueue &operator=(const ThreadQueue &) = delete;

    void async(Task task) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->ready.push_back(std::move(task));
        state_->wake.notify_one();
    }

    void sync(Task task) override {
        std::mutex done_mutex;
        std::condition_variable done_cv;
        bool done = false;
        async([&] {
            task();
            std::lock_guard<std::mutex> lock(done_mutex);
            done = true;
            done_cv.notify_one();
        });
        std::unique_lock<std::mutex> lock(done_mutex);
        done_cv.wait(lock, [&] { return done; });
    }

    void after(double seconds, Task task) override {
        auto delay = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(seconds > 0 ? seconds : 0));
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->delayed.emplace(std::make_pair(Clock::now() + delay, ++state_->sequence),
                                std::move(task));
        state_->wake.notify_one();
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

std::shared_ptr<Queue> makeSerialQueue(const char * /*label*/) {
    return std::make_shared<ThreadQueue>();
}

std::shared_ptr<Queue> mainQueue() {
    static std::shared_ptr<Queue> main = std::make_shared<ThreadQueue>();
    return main;
}

double uptime() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

}  // namespace zo::dispatch
