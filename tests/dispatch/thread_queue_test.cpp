// Real threads: run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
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

}  // namespace
}  // namespace zo::dispatch
