#include "event_loop.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <utility>

#include "zo/dnssd/avahi/error_codes.hpp"
#include "zo/dnssd/avahi/loop_barrier.hpp"

namespace zo::dnssd::avahi {
namespace {

// D-Bus gives up waiting for a reply after 25 s; nothing else makes a call fail this late.
constexpr std::chrono::seconds kNoReply{20};

}  // namespace

EventLoop *EventLoop::shared() {
    static EventLoop *const loop = [] {
        const AvahiApi *api = avahiApi();
        if (api == nullptr) {
            return static_cast<EventLoop *>(nullptr);
        }
        static const dispatch::ExitOwner<EventLoop> owner(new EventLoop(*api));
        return owner.get()->_running ? owner.get() : nullptr;
    }();
    return loop;
}

EventLoop::EventLoop(const AvahiApi &api) : _api(api) {
    _poll = _api.threaded_poll_new();
    _wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (_poll == nullptr || _wake < 0) {
        return;
    }
    const AvahiPoll *poll = _api.threaded_poll_get(_poll);
    // Before the thread starts, so that no lock is needed.
    _running = poll->watch_new(poll, _wake, AVAHI_WATCH_IN, &EventLoop::onWake, this) != nullptr &&
               _api.threaded_poll_start(_poll) == 0;
}

bool EventLoop::stopBy(std::chrono::steady_clock::time_point deadline) {
    if (!_running) {
        return true;
    }
    // Freeing the client frees its objects, each a call to the daemon: on the loop thread too,
    // so that only the wait below can be cut short.
    auto freed = std::make_shared<std::promise<void>>();
    std::future<void> done = freed->get_future();
    post([this, freed] {
        _closed = true;
        if (_client != nullptr) {
            AvahiClient *client = _client;
            _client = nullptr;
            // The client's objects go with it; a task still to come must not free them again.
            for (Query *query : _queries) {
                forgetObjects(*query);
            }
            _queries.clear();
            _api.client_free(client);
        }
        freed->set_value();
    });
    if (done.wait_until(deadline) != std::future_status::ready) {
        return false;
    }
    // The loop is idle now: stopping it waits on nothing but the thread's return.
    _api.threaded_poll_stop(_poll);
    _running = false;
    return true;
}

EventLoop::~EventLoop() {
    if (_poll != nullptr) {
        _api.threaded_poll_free(_poll);
    }
    if (_wake >= 0) {
        close(_wake);
    }
}

void EventLoop::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _tasks.push_back(std::move(task));
    }
    const std::uint64_t one = 1;
    // Cannot block: the counter is far from overflowing, and a wake-up already pending suffices.
    [[maybe_unused]] const ssize_t written = write(_wake, &one, sizeof one);
}

void EventLoop::onWake(AvahiWatch *, int fd, AvahiWatchEvent, void *userdata) {
    auto *loop = static_cast<EventLoop *>(userdata);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(fd, &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(loop->_mutex);
        tasks.swap(loop->_tasks);
    }
    for (auto &task : tasks) {
        task();
    }
}

AvahiClient *EventLoop::client(int *error) {
    if (_client != nullptr) {
        return _client;
    }
    if (_closed) {
        *error = AVAHI_ERR_DISCONNECTED;
        return nullptr;
    }
    const Clock::time_point began = Clock::now();
    // Without AVAHI_CLIENT_NO_FAIL an absent daemon is an error now rather than a wait.
    AvahiClient *client = _api.client_new(_api.threaded_poll_get(_poll), AvahiClientFlags(0),
                                          &EventLoop::onClientState, this, error);
    if (client == nullptr) {
        *error = checked(began, *error);
    }
    _client = client;
    return _client;
}

void EventLoop::add(Query *query) {
    _queries.push_back(query);
}

void EventLoop::remove(Query *query) {
    _queries.erase(std::remove(_queries.begin(), _queries.end(), query), _queries.end());
}

int EventLoop::checked(Clock::time_point began, int avahiError) {
    if (avahiError == AVAHI_OK || Clock::now() - began < kNoReply) {
        return avahiError;
    }
    if (_client != nullptr) {
        AvahiClient *client = _client;
        lost(kErrTimeout);
        // Closes the connection first, so freeing the objects asks nothing of the daemon.
        _api.client_free(client);
    }
    return AVAHI_ERR_TIMEOUT;
}

void EventLoop::rememberService(const std::string &host, ServiceOfHost service) {
    // Each entry is taken within moments; a full table only means lookups left unfinished.
    constexpr std::size_t kMaxServices = 64;
    if (_services.size() >= kMaxServices) {
        _services.clear();
    }
    _services[host] = std::move(service);
}

std::optional<ServiceOfHost> EventLoop::takeService(const std::string &host) {
    auto found = _services.find(host);
    if (found == _services.end()) {
        return std::nullopt;
    }
    ServiceOfHost service = std::move(found->second);
    _services.erase(found);
    return service;
}

void EventLoop::onClientState(AvahiClient *client, AvahiClientState state, void *userdata) {
    auto *loop = static_cast<EventLoop *>(userdata);
    // The first call comes from inside avahi_client_new, before _client is set: that failure
    // is the creation's own error.
    if (state != AVAHI_CLIENT_FAILURE || client != loop->_client) {
        return;
    }
    ErrorType error = fromAvahiError(loop->_api.client_errno(client));
    if (error == kErrNoError) {
        error = kErrServiceNotRunning;
    }
    loop->lost(error);
    // Freeing the client here would pull it from under its own callback.
    loop->post([loop, client] { loop->_api.client_free(client); });
}

void EventLoop::lost(ErrorType error) {
    _client = nullptr;
    std::vector<Query *> queries;
    queries.swap(_queries);
    for (Query *query : queries) {
        clientLost(*query, error);
    }
}

bool waitForEventLoop() {
    EventLoop *loop = EventLoop::shared();
    if (loop == nullptr) {
        return false;
    }
    std::promise<void> ran;
    loop->post([&ran] { ran.set_value(); });
    ran.get_future().wait();
    return true;
}

}  // namespace zo::dnssd::avahi
