// Real threads: run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zo/dispatch/queue.hpp"

namespace zo::dispatch {
namespace {

TEST(ThreadsQueue, SerialOrderAcrossPostingThreadAndSyncWaits) {
    auto q = makeSerialQueue("test.serial");
    std::vector<int> seen;  // touched only on the queue
    for (int i = 0; i < 1000; ++i) {
        q->async([&seen, i] { seen.push_back(i); });
    }
    std::vector<int> copy;
    q->sync([&] { copy = seen; });
    ASSERT_EQ(copy.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(copy[static_cast<size_t>(i)], i);
    }
}

TEST(ThreadsQueue, TasksStillRunAfterTheLastHandleGoes) {
    std::mutex m;
    std::condition_variable cv;
    int ran = 0;
    {
        auto q = makeSerialQueue("test.release");
        for (int i = 0; i < 10; ++i) {
            q->async([&] {
                std::lock_guard<std::mutex> lock(m);
                ++ran;
                cv.notify_all();
            });
        }
        q->after(0.001, [&] {
            std::lock_guard<std::mutex> lock(m);
            ++ran;
            cv.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return ran == 11; }));
}

TEST(ThreadsQueue, QueueMayBeReleasedFromItsOwnTask) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    auto q = makeSerialQueue("test.self");
    auto *raw = q.get();
    raw->async([q = std::move(q), &m, &cv, &done]() mutable {
        q.reset();
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; }));
}

TEST(ThreadsQueue, UptimeIsMonotonic) {
    double a = uptime();
    double b = uptime();
    EXPECT_LE(a, b);
}

// The library is unloaded right after shutdown: no worker may still run, or wait for a timer,
// once it returns. A task already running finishes first; what is left is dropped.
TEST(ThreadsQueue, ShutdownEndsEveryWorkerAndLaterUseNeitherHangsNorRunsOnTheOldThreads) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    auto live = makeSerialQueue("test.live");
    live->async([&, released] {
        started = true;
        released.wait();
        finished = true;
    });
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldByTimers = held;
    live->after(3600, [held] { ADD_FAILURE() << "a delayed task ran after shutdown"; });
    {
        // A released queue keeps its thread for its timers: shutdown must not wait for them.
        auto gone = makeSerialQueue("test.gone");
        gone->after(3600, [held] { ADD_FAILURE() << "a delayed task ran after shutdown"; });
    }
    held.reset();
    while (!started) {
        std::this_thread::yield();
    }

    bool finishedFirst = false;
    std::thread unloading([&] {
        shutdown();
        finishedFirst = finished;
    });
    release.set_value();
    unloading.join();
    EXPECT_TRUE(finishedFirst) << "shutdown returned while a task was running";
    EXPECT_TRUE(heldByTimers.expired()) << "a worker still holds its delayed tasks";

    // A queue of before: posts are dropped, sync runs here; new queues and the main queue work.
    auto posted = std::make_shared<int>(0);
    std::weak_ptr<int> heldByPost = posted;
    live->async([posted] { ADD_FAILURE() << "ran after shutdown"; });
    posted.reset();
    EXPECT_TRUE(heldByPost.expired());
    std::thread::id ranOn;
    live->sync([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    for (const auto &queue : {makeSerialQueue("test.after"), mainQueue()}) {
        queue->sync([&] { ranOn = std::this_thread::get_id(); });
        EXPECT_NE(ranOn, std::this_thread::get_id());
    }
}

}  // namespace
}  // namespace zo::dispatch
