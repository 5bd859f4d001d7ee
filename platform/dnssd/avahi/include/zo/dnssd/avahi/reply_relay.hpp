#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zo/dispatch/queue.hpp"

namespace zo::dnssd::avahi {

// Carries one query's replies from Avahi's event loop thread to the queue the query is bound
// to. Replies that come before the binding wait for it and then go in order; a reply still
// waiting on the queue when the query ends is dropped there, so that once `end` has returned on
// that queue no reply of the query runs.
class ReplyRelay : public std::enable_shared_from_this<ReplyRelay> {
public:
    static std::shared_ptr<ReplyRelay> make() { return std::make_shared<ReplyRelay>(); }

    // From any thread.
    void post(std::function<void()> reply);
    // Once per query; false when already bound or `queue` is null.
    bool bind(std::shared_ptr<dispatch::Queue> queue);
    // On the bound queue (or anywhere before binding). Posts after this are dropped too.
    void end();
    bool ended() const { return _ended.load(); }

private:
    void deliver(const std::function<void()> &reply) const;

    std::mutex _mutex;  // guards _queue and _held
    std::shared_ptr<dispatch::Queue> _queue;
    std::vector<std::function<void()>> _held;
    std::atomic<bool> _ended{false};
};

}  // namespace zo::dnssd::avahi
