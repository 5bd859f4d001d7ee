#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "zo/dispatch/manual.hpp"
#include "zo/dispatch/queue.hpp"
#include "zo/dnssd/avahi/reply_relay.hpp"

namespace zo::dnssd::avahi {
namespace {

namespace manual = dispatch::manual;

class AvahiReplyRelay : public ::testing::Test {
protected:
    void SetUp() override { manual::reset(); }
    void TearDown() override { manual::reset(); }

    void post(int n) {
        relay->post([this, n] { ran.push_back(n); });
    }

    std::shared_ptr<dispatch::Queue> queue = dispatch::makeSerialQueue("test.avahi.relay");
    std::shared_ptr<ReplyRelay> relay = ReplyRelay::make();
    std::vector<int> ran;
};

TEST_F(AvahiReplyRelay, HoldsRepliesUntilBoundThenRunsEveryOneOnTheQueueInOrder) {
    post(1);
    post(2);
    manual::runUntilIdle();
    EXPECT_TRUE(ran.empty());

    ASSERT_TRUE(relay->bind(queue));
    post(3);
    EXPECT_TRUE(ran.empty()) << "a reply ran inside a call rather than on the queue";
    manual::runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    EXPECT_FALSE(relay->bind(queue));
    EXPECT_FALSE(ReplyRelay::make()->bind(nullptr));
}

TEST_F(AvahiReplyRelay, DropsWhatIsStillWaitingWhenTheQueryEnds) {
    ASSERT_TRUE(relay->bind(queue));
    post(1);
    manual::runUntilIdle();
    // Replies that come while the queue is busy with the task that ends the query.
    queue->async([this] {
        post(2);
        post(3);
        relay->end();
    });
    manual::runUntilIdle();
    post(4);
    manual::runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{1}));
    EXPECT_EQ(manual::pending(), 0u);
}

TEST_F(AvahiReplyRelay, AQueryEndedBeforeItWasBoundDeliversNothing) {
    post(1);
    relay->end();
    EXPECT_TRUE(relay->bind(queue));
    post(2);
    manual::runUntilIdle();
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace zo::dnssd::avahi
