#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "zo/dispatch/queue.hpp"
#include "zo/dnssd/service.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo::dnssd {
namespace {

// Counts replies on the browse's queue; the flag is set there when the query has ended.
struct Counter {
    std::atomic<int> replies{0};
    std::atomic<bool> ended{false};
    std::atomic<int> afterEnd{0};
    std::thread::id queueThread;
    std::atomic<int> offQueue{0};

    static void onBrowse(ServiceRef, Flags, std::uint32_t, ErrorType, const char *, const char *,
                         const char *, void *context) {
        auto &self = *static_cast<Counter *>(context);
        ++self.replies;
        if (self.ended.load()) {
            ++self.afterEnd;
        }
        if (std::this_thread::get_id() != self.queueThread) {
            ++self.offQueue;
        }
    }
};

TEST(ThreadsSimulatedLan, AnnouncementsFromAnotherThreadArriveOnTheQueueAndStopAtDeallocate) {
    sim::reset();
    auto queue = dispatch::makeSerialQueue("test.lan.threads");
    Counter counter;
    queue->sync([&] { counter.queueThread = std::this_thread::get_id(); });
    ServiceRef ref = nullptr;
    queue->sync([&] {
        ASSERT_EQ(browse(&ref, 0, 0, "_http._tcp", nullptr, Counter::onBrowse, &counter), 0);
        setDispatchQueue(ref, queue);
    });

    // A bounded flood, so that the queue can drain it; the end falls in the middle of it.
    std::thread driver([&] {
        for (int i = 0; i < 3000; ++i) {
            const std::string name = "svc" + std::to_string(i % 50);
            sim::announce("_http._tcp", name, 1);
            sim::withdraw("_http._tcp", name, 1);
        }
    });
    while (counter.replies.load() < 200) {
        std::this_thread::yield();
    }
    queue->sync([&] {
        refDeallocate(ref);
        counter.ended = true;
    });
    // Whatever the driver still posts after the end must be dropped.
    const int atEnd = counter.replies.load();
    for (int i = 0; i < 200; ++i) {
        sim::announce("_http._tcp", "late" + std::to_string(i), 2);
    }
    driver.join();
    queue->sync([] {});
    EXPECT_EQ(counter.replies.load(), atEnd);
    EXPECT_EQ(counter.afterEnd.load(), 0);
    EXPECT_EQ(counter.offQueue.load(), 0);
    EXPECT_EQ(sim::runningQueries(), 0u);
    sim::reset();
}

}  // namespace
}  // namespace zo::dnssd
