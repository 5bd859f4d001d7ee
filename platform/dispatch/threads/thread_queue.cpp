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
#include <vector>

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
    bool stopping = false;  // the library is being unloaded
    bool finished = false;  // the worker has left its loop
};

// Every worker thread, so that the ones that finished are joined and, at unload, all of them.
// Never destroyed: a worker may still be ending while the process runs its static destructors.
struct Workers {
    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<State>, std::thread>> threads;
};

Workers &workers() {
    static Workers *all = new Workers();
    return *all;
}

// Joins the workers that have left their loop; each is at most returning, so this is brief.
void joinFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> lock(workers().mutex);
        auto &threads = workers().threads;
        for (auto it = threads.begin(); it != threads.end();) {
            bool finished = false;
            {
                std::lock_guard<std::mutex> state_lock(it->first->mutex);
                finished = it->first->finished;
            }
            // Erased without its lock held: this may be the state's last owner.
            if (finished) {
                done.push_back(std::move(it->second));
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread &thread : done) {
        thread.join();
    }
}

void stopAll() {
    std::vector<std::pair<std::shared_ptr<State>, std::thread>> all;
    {
        std::lock_guard<std::mutex> lock(workers().mutex);
        all.swap(workers().threads);
    }
    for (auto &[state, thread] : all) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true;
        state->wake.notify_one();
    }
    for (auto &[state, thread] : all) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();  // called from a task: this worker ends when the task returns
        } else {
            thread.join();
        }
    }
}

// At exit, or when the library is unloaded without its terminator, every worker is stopped and
// joined as well.
struct StopAtExit {
    ~StopAtExit() { stopAll(); }
} stopAtExit;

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
        if (state->stopping) {
            break;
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
            break;
        }
        state->wake.wait(lock);
    }
    // Stopping: the delayed tasks never run; they go here, without the lock held.
    auto dropped = std::move(state->delayed);
    state->delayed.clear();
    state->finished = true;
    lock.unlock();
}

class ThreadQueue final : public Queue {
public:
    ThreadQueue() : state_(std::make_shared<State>()) {
        joinFinished();
        std::lock_guard<std::mutex> lock(workers().mutex);
        workers().threads.emplace_back(state_, std::thread([s = state_] { work(s); }));
    }

    ~ThreadQueue() override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released = true;
        state_->wake.notify_one();
    }

    ThreadQueue(const ThreadQueue &) = delete;
    ThreadQueue &operator=(const ThreadQueue &) = delete;

    void async(Task task) override {
        std::unique_lock<std::mutex> lock(state_->mutex);
        if (state_->finished) {
            lock.unlock();  // the task's captures go without the lock held
            return;
        }
        state_->ready.push_back(std::move(task));
        state_->wake.notify_one();
    }

    bool finished() const {
        std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->finished;
    }

    void sync(Task task) override {
        if (finished()) {
            task();  // no worker left to run it alongside
            return;
        }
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
        std::unique_lock<std::mutex> lock(state_->mutex);
        if (state_->finished) {
            lock.unlock();
            return;
        }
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
    // Made again after a shutdown, for a library loaded again in the same process.
    static std::mutex mutex;
    static std::shared_ptr<ThreadQueue> main;
    std::lock_guard<std::mutex> lock(mutex);
    if (main == nullptr || main->finished()) {
        main = std::make_shared<ThreadQueue>();
    }
    return main;
}

double uptime() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void shutdown() {
    stopAll();
}

}  // namespace zo::dispatch
