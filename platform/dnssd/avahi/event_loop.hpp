#pragma once

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

#include <vector>

#include "avahi_query.hpp"

namespace zo::dnssd::avahi {

// Avahi's event loop on a thread of its own and the one client of the process, connected on
// first use and again after the daemon went away. Objects of the loop are touched from other
// threads only under its lock; Avahi runs its callbacks with the lock held.
class EventLoop {
public:
    static EventLoop &shared();

    EventLoop(const EventLoop &) = delete;
    EventLoop &operator=(const EventLoop &) = delete;

    class Lock {
    public:
        explicit Lock(EventLoop &loop);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        AvahiThreadedPoll *_poll;
    };

    // Under the lock: the connected client, or null with the Avahi error in `*error`.
    AvahiClient *client(int *error);
    // Under the lock: queries whose objects live on the current client.
    void add(Query *query);
    void remove(Query *query);

private:
    EventLoop();
    ~EventLoop();

    static void onClientState(AvahiClient *client, AvahiClientState state, void *userdata);
    void lost(AvahiClient *client);

    AvahiThreadedPoll *_poll = nullptr;
    bool _running = false;
    AvahiClient *_client = nullptr;
    AvahiClient *_dead = nullptr;   // lost its daemon; freed when the next client connects
    std::vector<Query *> _queries;  // in the order they started
};

}  // namespace zo::dnssd::avahi
