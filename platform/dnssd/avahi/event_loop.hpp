#pragma once

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "avahi_query.hpp"
#include "zo/dispatch/exit_owner.hpp"
#include "zo/dnssd/avahi/avahi_api.hpp"

namespace zo::dnssd::avahi {

// Avahi's event loop on a thread of its own and the one client of the process, connected on
// first use and again after the daemon went away. Every Avahi call that talks to the daemon
// runs on this thread, as a posted task or inside Avahi's callbacks, so no other thread ever
// waits on the daemon. Everything below `post` is for the loop thread only.
class EventLoop {
public:
    // The daemon's own time, not a test's virtual clock.
    using Clock = std::chrono::steady_clock;

    // The process's loop, started on first use; null when Avahi's libraries are missing or the
    // thread cannot start.
    static EventLoop *shared();

    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    const AvahiApi &api() const { return _api; }

    // From any thread: runs `task` on the loop thread, after the tasks posted before it.
    // Returns at once, even while the loop waits on a daemon that does not answer.
    void post(std::function<void()> task);

    // The connected client, or null with the Avahi error in `*error`.
    AvahiClient *client(int *error);
    // Queries whose objects live on the current client.
    void add(Query *query);
    void remove(Query *query);
    // Called after each call that waited on the daemon, with when it began and its result.
    // A call that failed only after D-Bus's reply timeout met a daemon that no longer answers:
    // the client is given up (its objects go with it, without calls to the daemon), each of
    // its queries gets an error reply, and the result becomes AVAHI_ERR_TIMEOUT.
    int checked(Clock::time_point began, int avahiError);

    // The service whose resolve named `host` last; taken by the address lookup that follows.
    void rememberService(const std::string &host, ServiceOfHost service);
    std::optional<ServiceOfHost> takeService(const std::string &host);

private:
    friend class dispatch::ExitOwner<EventLoop>;

    explicit EventLoop(const AvahiApi &api);
    ~EventLoop();

    // At the process's end: frees the client and stops the thread, unless that lasts past
    // `deadline` (a call into a daemon that hangs); false then, and the loop must be left.
    bool stopBy(std::chrono::steady_clock::time_point deadline);

    static void onWake(AvahiWatch *watch, int fd, AvahiWatchEvent event, void *userdata);
    static void onClientState(AvahiClient *client, AvahiClientState state, void *userdata);
    // The client is gone: each of its queries forgets its objects and gets an error reply.
    void lost(ErrorType error);

    const AvahiApi &_api;
    AvahiThreadedPoll *_poll = nullptr;
    int _wake = -1;  // eventfd that wakes the loop for posted tasks
    bool _running = false;
    std::mutex _mutex;  // guards _tasks only; never held across a task
    std::vector<std::function<void()>> _tasks;

    AvahiClient *_client = nullptr;
    bool _closed = false;                            // the process is ending: no client any more
    std::vector<Query *> _queries;                   // in the order they started
    std::map<std::string, ServiceOfHost> _services;  // by hostKey
};

}  // namespace zo::dnssd::avahi
