#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus_events.hpp"
#include "object_cache.hpp"
#include "zo/dispatch/queue.hpp"

namespace zo::bt::bluez {

// What a central hears from the bus; always called on the queue it attached with.
class BusClient {
public:
    virtual ~BusClient() = default;
    virtual void busEvent(const BusEvent &event) = 0;
};

// What a central asks of the bus. Every call returns at once.
class BusPort {
public:
    using ClientId = std::uint64_t;
    virtual ~BusPort() = default;
    // The client first hears the current status (with all objects when Ready), then every
    // change, until it detaches or is gone.
    virtual ClientId attach(std::weak_ptr<BusClient> client,
                            std::shared_ptr<dispatch::Queue> queue) = 0;
    virtual void detach(ClientId id) = 0;
    // `done` runs on the client's queue, while the client is attached and alive.
    virtual void call(ClientId id, MethodCall call, std::function<void(const Reply &)> done) = 0;
    // Discovery runs on an adapter while any client wishes it, with the union of the wishes.
    virtual void setScan(ClientId id, std::optional<ScanWish> wish) = 0;
    // AcquireNotify on the characteristic at `path`; on success its socket is read on the loop.
    // The id is the stream's from the start, so it can be released before BlueZ answers.
    using StreamId = std::uint64_t;
    virtual StreamId acquireNotify(ClientId id, std::string path, NotifyStream stream) = 0;
    // Closes the socket (or the one BlueZ is still to hand over); nothing more is posted.
    virtual void releaseNotify(StreamId stream) = 0;
};

// The one private system-bus connection of the process, owned by one thread that does all of
// its I/O. It keeps BlueZ's managed objects current, accepts their signals only from the
// current owner of org.bluez, and hands every event and every reply to each central by a post
// to that central's queue.
class BusLoop final : public BusPort {
public:
    // The loop of the process, its thread started on first use; null when libdbus is missing.
    static BusLoop *shared();

    BusLoop(const BusLoop &) = delete;
    BusLoop &operator=(const BusLoop &) = delete;
    ~BusLoop() override;

    ClientId attach(std::weak_ptr<BusClient> client,
                    std::shared_ptr<dispatch::Queue> queue) override;
    void detach(ClientId id) override;
    void call(ClientId id, MethodCall call, std::function<void(const Reply &)> done) override;
    void setScan(ClientId id, std::optional<ScanWish> wish) override;
    StreamId acquireNotify(ClientId id, std::string path, NotifyStream stream) override;
    void releaseNotify(StreamId stream) override;

private:
    explicit BusLoop(const DBusLibrary &dbus);

    struct Client {
        std::weak_ptr<BusClient> client;
        std::shared_ptr<dispatch::Queue> queue;
    };
    struct Timeout {
        DBusTimeout *timeout;
        std::chrono::steady_clock::time_point due;
    };
    struct PendingReply;
    // One acquired notification socket; fd is -1 until BlueZ has handed it over.
    struct Stream {
        ClientId client = 0;
        int fd = -1;
        std::shared_ptr<const NotifyStream> handlers;
    };

    // Any thread.
    void post(std::function<void()> task);
    void wake();

    // The loop thread.
    void run();
    void connect();
    void dropConnection(const std::string &why);
    void send(MethodCall call, std::function<void(DBusMessage *)> onReply,
              const char *destination = "org.bluez");
    void askOwner();
    void loadObjects();
    void setStatus(BusStatus status, const std::string &why);
    void broadcast(const SharedEvent &event);
    void deliver(const Client &client, const SharedEvent &event);
    SharedEvent statusEvent() const;
    void applyDiscovery(const std::string &adapter);
    void forgetDiscoveryOf(const BusEvent &event);
    void tellOversized(const std::string &what);
    DBusHandlerResult filter(DBusMessage *message);
    void onSignal(DBusMessage *message, const char *interface, const char *member);
    void pollOnce();
    void readStream(StreamId id, short revents);
    void endStream(StreamId id, bool tell);
    template <typename Task>
    void postTo(ClientId id, Task task);

    static dbus_bool_t addWatch(DBusWatch *watch, void *data);
    static void removeWatch(DBusWatch *watch, void *data);
    static void toggleWatch(DBusWatch *watch, void *data);
    static dbus_bool_t addTimeout(DBusTimeout *timeout, void *data);
    static void removeTimeout(DBusTimeout *timeout, void *data);
    static void toggleTimeout(DBusTimeout *timeout, void *data);
    static DBusHandlerResult filterThunk(DBusConnection *, DBusMessage *message, void *data);
    static void replyThunk(DBusPendingCall *pending, void *data);

    const DBusLibrary &dbus_;
    int wakeFd_ = -1;
    std::atomic<ClientId> nextClient_{1};
    std::atomic<StreamId> nextStream_{1};

    std::mutex mutex_;  // guards tasks_ and stopping_
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;

    // The loop thread's own.
    DBusConnection *connection_ = nullptr;
    std::vector<DBusWatch *> watches_;
    std::vector<Timeout> timeouts_;
    std::map<ClientId, Client> clients_;
    // The calls in flight on the connection, by the key libdbus holds for each.
    std::map<std::uint64_t, std::function<void(DBusMessage *)>> pending_;
    std::uint64_t nextPending_ = 0;
    std::map<ClientId, ScanWish> scans_;
    // Adapters whose discovery request is out: bluetoothd refuses a Start while its Stop is
    // under way, so the next request waits for the answer (`again`: the wishes changed since).
    struct DiscoveryTurn {
        std::uint64_t request = 0;
        bool again = false;
    };
    std::map<std::string, DiscoveryTurn> discoveryOut_;
    std::uint64_t discoveryRequests_ = 0;
    BusStatus status_ = BusStatus::Connecting;
    std::string why_;
    std::string owner_;             // unique name of org.bluez's owner, empty when none
    std::uint64_t ownerEpoch_ = 0;  // counts owners, so an old owner's late answers are ignored
    ObjectCache objects_;
    std::map<StreamId, Stream> streams_;
    std::vector<std::vector<std::uint8_t>> datagrams_;  // one read of a notification socket
    std::optional<std::chrono::steady_clock::time_point> retryAt_;
};

}  // namespace zo::bt::bluez
