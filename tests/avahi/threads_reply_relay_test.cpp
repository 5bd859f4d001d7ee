#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zo/dispatch/queue.hpp"
#include "zo/dnssd/avahi/reply_relay.hpp"

namespace zo::dnssd::avahi {
namespace {

// Avahi's thread posts without pause while the query is bound and then ended on its queue.
TEST(ThreadsAvahiReplyRelay, KeepsOrderAcrossBindingAndRunsNothingAfterTheEnd) {
    auto queue = dispatch::makeSerialQueue("test.avahi.relay.threads");
    auto relay = ReplyRelay::make();
    std::vector<int> ran;  // touched on the queue only
    std::atomic<bool> ended{false};
    std::atomic<int> afterEnd{0};
    std::atomic<int> posted{0};
    std::atomic<bool> stop{false};

    std::thread loop([&] {
        for (int n = 0; !stop.load(); ++n) {
            relay->post([&, n] {
                if (ended.load()) {
                    ++afterEnd;
                }
                ran.push_back(n);
            });
            posted.store(n + 1);
        }
    });
    while (posted.load() < 500) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(relay->bind(queue));
    while (posted.load() < 5000) {
        std::this_thread::yield();
    }
    std::size_t seen = 0;
    queue->sync([&] {
        relay->end();
        ended = true;
        seen = ran.size();
    });
    stop = true;
    loop.join();
    queue->sync([] {});

    EXPECT_EQ(afterEnd.load(), 0);
    ASSERT_GE(seen, 500u);
    for (std::size_t i = 0; i < ran.size(); ++i) {
        ASSERT_EQ(ran[i], static_cast<int>(i)) << "replies lost or out of order";
    }
    EXPECT_EQ(ran.size(), seen);
}

}  // namespace
}  // namespace zo::dnssd::avahi
