#include "zo/dnssd/avahi/reply_relay.hpp"

#include <utility>

namespace zo::dnssd::avahi {

void ReplyRelay::post(std::function<void()> reply) {
    if (_ended.load()) {
        return;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_queue) {
        _held.push_back(std::move(reply));
        return;
    }
    // Posting under the lock keeps these behind the held replies that bind is sending.
    _queue->async([self = shared_from_this(), reply = std::move(reply)] { self->deliver(reply); });
}

bool ReplyRelay::bind(std::shared_ptr<dispatch::Queue> queue) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!queue || _queue) {
        return false;
    }
    _queue = std::move(queue);
    for (auto &reply : _held) {
        _queue->async(
            [self = shared_from_this(), reply = std::move(reply)] { self->deliver(reply); });
    }
    _held.clear();
    return true;
}

void ReplyRelay::end() {
    _ended.store(true);
    std::lock_guard<std::mutex> lock(_mutex);
    _held.clear();
}

void ReplyRelay::deliver(const std::function<void()> &reply) const {
    if (!_ended.load()) {
        reply();
    }
}

}  // namespace zo::dnssd::avahi
