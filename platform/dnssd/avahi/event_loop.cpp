#include "event_loop.hpp"

#include <avahi-common/error.h>

#include <algorithm>

#include "zo/dnssd/avahi/error_codes.hpp"

namespace zo::dnssd::avahi {

EventLoop &EventLoop::shared() {
    // Ends with the process or with the library's unloading, stopping the thread first.
    static EventLoop loop;
    return loop;
}

EventLoop::EventLoop() {
    _poll = avahi_threaded_poll_new();
    _running = _poll != nullptr && avahi_threaded_poll_start(_poll) == 0;
}

EventLoop::~EventLoop() {
    if (_running) {
        avahi_threaded_poll_stop(_poll);
    }
    if (_client != nullptr) {
        avahi_client_free(_client);
    }
    if (_dead != nullptr) {
        avahi_client_free(_dead);
    }
    if (_poll != nullptr) {
        avahi_threaded_poll_free(_poll);
    }
}

EventLoop::Lock::Lock(EventLoop &loop) : _poll(loop._running ? loop._poll : nullptr) {
    if (_poll != nullptr) {
        avahi_threaded_poll_lock(_poll);
    }
}

EventLoop::Lock::~Lock() {
    if (_poll != nullptr) {
        avahi_threaded_poll_unlock(_poll);
    }
}

AvahiClient *EventLoop::client(int *error) {
    if (_client != nullptr) {
        return _client;
    }
    if (!_running) {
        *error = AVAHI_ERR_FAILURE;
        return nullptr;
    }
    if (_dead != nullptr) {
        avahi_client_free(_dead);
        _dead = nullptr;
    }
    // Without AVAHI_CLIENT_NO_FAIL an absent daemon is an error now rather than a wait.
    _client = avahi_client_new(avahi_threaded_poll_get(_poll), AvahiClientFlags(0),
                               &EventLoop::onClientState, this, error);
    return _client;
}

void EventLoop::add(Query *query) {
    _queries.push_back(query);
}

void EventLoop::remove(Query *query) {
    _queries.erase(std::remove(_queries.begin(), _queries.end(), query), _queries.end());
}

void EventLoop::onClientState(AvahiClient *client, AvahiClientState state, void *userdata) {
    if (state == AVAHI_CLIENT_FAILURE) {
        static_cast<EventLoop *>(userdata)->lost(client);
    }
}

void EventLoop::lost(AvahiClient *client) {
    // The first call comes from inside avahi_client_new, before _client is set: that failure
    // is the creation's own error.
    if (client != _client) {
        return;
    }
    ErrorType error = fromAvahiError(avahi_client_errno(client));
    if (error == kErrNoError) {
        error = kErrServiceNotRunning;
    }
    // Freeing the client here would pull it from under its own callback; it waits instead.
    _dead = _client;
    _client = nullptr;
    std::vector<Query *> queries;
    queries.swap(_queries);
    for (Query *query : queries) {
        clientLost(*query, error);
    }
}

}  // namespace zo::dnssd::avahi
