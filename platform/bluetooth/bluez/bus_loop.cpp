// The process's one bus connection and the thread that owns it: poll over libdbus's watches
// and timeouts plus a wake-up eventfd, tasks posted by the centrals, and BlueZ's objects kept
// current from its signals.
#include "bus_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "method_arguments.hpp"
#include "zo/bluetooth/bluez/bluez_errors.hpp"
#include "zo/bluetooth/bluez/bus_names.hpp"
#include "zo/bluetooth/bluez/properties.hpp"

namespace zo::bt::bluez {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kBlueZ = "org.bluez";
constexpr const char *kBusName = "org.freedesktop.DBus";
constexpr const char *kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char *kDisconnectedError = "org.freedesktop.DBus.Error.Disconnected";
constexpr const char *kInvalidArgsError = "org.freedesktop.DBus.Error.InvalidArgs";
constexpr auto kRetryDelay = std::chrono::seconds(5);
// A notification socket's datagram past this is no value and is left out (ATT values end at
// 512 bytes); a burst is read this far per wake-up, so that one socket cannot hold the loop.
constexpr std::size_t kMaxDatagram = 4096;
constexpr int kDatagramsPerWake = 32;

// Signals of BlueZ's objects come only from the owner of org.bluez (the bus resolves the name
// at match time; the filter checks the sender again).
const char *const kMatches[] = {
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager'",
    "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',path_namespace='/org/bluez'",
    "type='signal',sender='org.bluez',interface='org.bluez.Device1',member='Disconnected'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.bluez'",
};

bool isCallable(const MethodCall &call) {
    return isObjectPath(call.path) && isInterfaceName(call.interface) && isMemberName(call.member);
}

bool same(const char *a, const char *b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

Reply replyOf(const DBusLibrary &dbus, DBusMessage *message) {
    Reply reply;
    if (message == nullptr) {
        reply.errorName = kDisconnectedError;
        reply.errorMessage = "not connected to the system bus";
        return reply;
    }
    if (dbus.message_get_type(message) == DBUS_MESSAGE_TYPE_ERROR) {
        const char *name = dbus.message_get_error_name(message);
        reply.errorName = name != nullptr ? name : "";
        std::vector<std::string> texts = readTexts(dbus, message);
        if (!texts.empty()) {
            reply.errorMessage = std::move(texts.front());
        }
        return reply;
    }
    reply.ok = true;
    reply.bytes = readBytes(dbus, message);
    return reply;
}

// The socket of AcquireNotify's (h, q) answer, owned by the caller; -1, with `reply` turned
// into a failure, when the answer holds none or one that does not keep datagrams apart.
int acquiredSocket(const DBusLibrary &dbus, DBusMessage *message, Reply &reply) {
    int fd = -1;
    DBusMessageIter args;
    if (reply.ok && dbus.message_iter_init(message, &args) &&
        dbus.message_iter_get_arg_type(&args) == DBUS_TYPE_UNIX_FD) {
        // libdbus hands out a duplicate of the descriptor it received.
        dbus.message_iter_get_basic(&args, &fd);
    }
    int type = 0;
    socklen_t size = sizeof type;
    const bool packets =
        fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET;
    const int flags = packets ? fcntl(fd, F_GETFL) : -1;
    if (packets && flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    if (reply.ok) {
        reply.ok = false;
        reply.errorName = kUnusableSocketError;
        reply.errorMessage = "AcquireNotify gave no packet socket";
    }
    return -1;
}

}  // namespace

// What libdbus holds for a call in flight: only a key into the loop's table, so that a call
// libdbus drops without a word (its connection gone) is still answered from the table.
struct BusLoop::PendingReply {
    BusLoop *loop;
    std::uint64_t id;
};

BusLoop *BusLoop::shared() {
    static BusLoop *const loop = []() -> BusLoop * {
        const DBusLibrary *dbus = dbusLibrary();
        if (dbus == nullptr) {
            return nullptr;
        }
        // Ends with the process (or the library's unloading), stopping its thread first.
        static BusLoop instance(*dbus);
        return &instance;
    }();
    return loop;
}

BusLoop::BusLoop(const DBusLibrary &dbus) : dbus_(dbus) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

BusLoop::~BusLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    if (thread_.joinable()) {
        thread_.join();
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

BusLoop::ClientId BusLoop::attach(std::weak_ptr<BusClient> client,
                                  std::shared_ptr<dispatch::Queue> queue) {
    const ClientId id = nextClient_.fetch_add(1);
    post([this, id, client = std::move(client), queue = std::move(queue)]() mutable {
        Client &added = clients_[id];
        added.client = std::move(client);
        added.queue = std::move(queue);
        if (connection_ == nullptr) {
            connect();
        } else if (status_ != BusStatus::Connecting) {
            deliver(added, statusEvent());
        }
    });
    return id;
}

void BusLoop::detach(ClientId id) {
    post([this, id] {
        clients_.erase(id);
        for (auto it = streams_.begin(); it != streams_.end();) {
            const StreamId stream = it->first;
            const bool theirs = it->second.client == id;
            ++it;
            if (theirs) {
                endStream(stream, false);
            }
        }
        auto wish = scans_.find(id);
        if (wish != scans_.end()) {
            const std::string adapter = wish->second.adapter;
            scans_.erase(wish);
            applyDiscovery(adapter);
        }
    });
}

void BusLoop::call(ClientId id, MethodCall call, std::function<void(const Reply &)> done) {
    post([this, id, call = std::move(call), done = std::move(done)]() mutable {
        auto found = clients_.find(id);
        if (found == clients_.end()) {
            return;
        }
        const Client client = found->second;
        auto answer = [client, done = std::move(done)](Reply reply) {
            client.queue->async([weak = client.client, done, reply = std::move(reply)] {
                if (auto alive = weak.lock()) {
                    done(reply);
                }
            });
        };
        if (!isCallable(call)) {
            Reply refused;
            refused.errorName = kInvalidArgsError;
            refused.errorMessage = "not a valid object path, interface or method name";
            answer(std::move(refused));
            return;
        }
        send(std::move(call), [this, answer = std::move(answer)](DBusMessage *message) {
            answer(replyOf(dbus_, message));
        });
    });
}

void BusLoop::setScan(ClientId id, std::optional<ScanWish> wish) {
    post([this, id, wish = std::move(wish)] {
        std::string previous;
        auto found = scans_.find(id);
        if (found != scans_.end()) {
            previous = found->second.adapter;
            scans_.erase(found);
        }
        if (wish) {
            scans_[id] = *wish;
            applyDiscovery(wish->adapter);
        }
        if (!previous.empty() && (!wish || wish->adapter != previous)) {
            applyDiscovery(previous);
        }
    });
}

BusPort::StreamId BusLoop::acquireNotify(ClientId id, std::string path, NotifyStream stream) {
    const StreamId streamId = nextStream_.fetch_add(1);
    auto handlers = std::make_shared<const NotifyStream>(std::move(stream));
    post([this, id, streamId, path = std::move(path), handlers]() mutable {
        if (clients_.count(id) == 0) {
            return;
        }
        streams_[streamId] = Stream{id, -1, handlers};
        MethodCall call{std::move(path), kCharacteristicInterface, "AcquireNotify", emptyOptions()};
        send(std::move(call), [this, streamId](DBusMessage *message) {
            Reply reply = replyOf(dbus_, message);
            const int fd = acquiredSocket(dbus_, message, reply);
            auto found = streams_.find(streamId);
            if (found == streams_.end()) {
                // Released while BlueZ answered: the socket goes at once.
                if (fd >= 0) {
                    close(fd);
                }
                return;
            }
            postTo(found->second.client,
                   [handlers = found->second.handlers, reply] { handlers->acquired(reply); });
            if (fd < 0) {
                streams_.erase(found);
                return;
            }
            found->second.fd = fd;
        });
    });
    return streamId;
}

void BusLoop::releaseNotify(StreamId stream) {
    post([this, stream] { endStream(stream, false); });
}

template <typename Task>
void BusLoop::postTo(ClientId id, Task task) {
    auto found = clients_.find(id);
    if (found == clients_.end()) {
        return;
    }
    found->second.queue->async([weak = found->second.client, task = std::move(task)] {
        if (auto alive = weak.lock()) {
            task();
        }
    });
}

void BusLoop::endStream(StreamId id, bool tell) {
    auto found = streams_.find(id);
    if (found == streams_.end()) {
        return;
    }
    if (found->second.fd >= 0) {
        close(found->second.fd);
    }
    if (tell) {
        postTo(found->second.client, [handlers = found->second.handlers] { handlers->ended(); });
    }
    streams_.erase(found);
}

void BusLoop::readStream(StreamId id, short revents) {
    auto found = streams_.find(id);
    if (found == streams_.end() || found->second.fd < 0) {
        return;
    }
    const Stream &stream = found->second;
    if (datagrams_.empty()) {
        datagrams_.assign(kDatagramsPerWake, std::vector<std::uint8_t>(kMaxDatagram));
    }
    // What is waiting, up to the bound, in one call.
    mmsghdr headers[kDatagramsPerWake] = {};
    iovec vectors[kDatagramsPerWake] = {};
    for (int i = 0; i < kDatagramsPerWake; ++i) {
        vectors[i] = iovec{datagrams_[static_cast<std::size_t>(i)].data(), kMaxDatagram};
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    int got = -1;
    do {
        got = recvmmsg(stream.fd, headers, kDatagramsPerWake, MSG_DONTWAIT, nullptr);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if ((revents & (POLLHUP | POLLERR)) != 0) {
            endStream(id, true);
        }
        return;
    }
    if (got <= 0) {
        endStream(id, true);
        return;
    }
    // Past the end every read is empty, as an empty datagram is: once the other end has gone,
    // what follows the first empty read is the end.
    int count = got;
    bool ended = false;
    for (int i = 0; i < got && !ended; ++i) {
        if (headers[i].msg_len == 0) {
            pollfd probe{stream.fd, 0, 0};
            ended = poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR)) != 0;
            count = ended ? i : count;
        }
    }
    std::vector<std::vector<std::uint8_t>> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::vector<std::uint8_t> &datagram = datagrams_[static_cast<std::size_t>(i)];
        // A datagram past the limit is no value, and is left out.
        if ((headers[i].msg_hdr.msg_flags & MSG_TRUNC) == 0) {
            values.emplace_back(datagram.begin(), datagram.begin() + headers[i].msg_len);
        }
    }
    // One post for the burst: the central's queue wakes once for all of it.
    if (!values.empty()) {
        postTo(stream.client, [handlers = stream.handlers, values = std::move(values)] {
            for (const std::vector<std::uint8_t> &value : values) {
                handlers->value(value);
            }
        });
    }
    if (ended) {
        endStream(id, true);
    }
}

void BusLoop::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake();
}

void BusLoop::wake() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // A full counter already wakes the loop; nothing to do about a failed write.
        [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    }
}

void BusLoop::run() {
    for (;;) {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                break;
            }
            tasks.swap(tasks_);
        }
        for (auto &task : tasks) {
            task();
        }
        if (connection_ != nullptr) {
            while (dbus_.connection_get_dispatch_status(connection_) ==
                   DBUS_DISPATCH_DATA_REMAINS) {
                dbus_.connection_dispatch(connection_);
            }
            if (!dbus_.connection_get_is_connected(connection_)) {
                dropConnection("the system bus closed the connection");
            }
        } else if (retryAt_ && Clock::now() >= *retryAt_ && !clients_.empty()) {
            connect();
        }
        pollOnce();
    }
    // Nothing more reaches a central: the process is ending.
    clients_.clear();
    pending_.clear();
    while (!streams_.empty()) {
        endStream(streams_.begin()->first, false);
    }
    if (connection_ != nullptr) {
        dbus_.connection_close(connection_);
        dbus_.connection_unref(connection_);
        connection_ = nullptr;
    }
}

void BusLoop::connect() {
    retryAt_.reset();
    DBusError error;
    dbus_.error_init(&error);
    // The private connection belongs to this thread alone; connecting blocks only here.
    connection_ = dbus_.bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (connection_ == nullptr) {
        const bool set = dbus_.error_is_set(&error) != 0;
        const std::string why = set && error.message != nullptr ? std::string(error.message)
                                                                : std::string("no system bus");
        // The bus's policy may refuse the connection itself.
        const bool denied =
            set && error.name != nullptr && std::strcmp(error.name, kAccessDenied) == 0;
        dbus_.error_free(&error);
        setStatus(denied ? BusStatus::AccessDenied : BusStatus::Unavailable, why);
        retryAt_ = Clock::now() + kRetryDelay;
        return;
    }
    dbus_.connection_set_exit_on_disconnect(connection_, 0);
    dbus_.connection_set_watch_functions(connection_, &BusLoop::addWatch, &BusLoop::removeWatch,
                                         &BusLoop::toggleWatch, this, nullptr);
    dbus_.connection_set_timeout_functions(connection_, &BusLoop::addTimeout,
                                           &BusLoop::removeTimeout, &BusLoop::toggleTimeout, this,
                                           nullptr);
    dbus_.connection_add_filter(connection_, &BusLoop::filterThunk, this, nullptr);
    for (const char *rule : kMatches) {
        // Without an error to fill, the rule is sent without waiting for the bus's answer.
        dbus_.bus_add_match(connection_, rule, nullptr);
    }
    owner_.clear();
    ++ownerEpoch_;
    askOwner();
}

void BusLoop::dropConnection(const std::string &why) {
    // libdbus frees the calls in flight with the connection without answering them.
    std::map<std::uint64_t, std::function<void(DBusMessage *)>> unanswered;
    unanswered.swap(pending_);
    if (connection_ != nullptr) {
        dbus_.connection_close(connection_);
        dbus_.connection_unref(connection_);
        connection_ = nullptr;
    }
    watches_.clear();
    timeouts_.clear();
    owner_.clear();
    ++ownerEpoch_;
    discoveryOut_.clear();
    // Each answered once, as failed, before the centrals hear that the bus is gone; the loop's
    // own calls see the new epoch and stay quiet.
    for (auto &entry : unanswered) {
        entry.second(nullptr);
    }
    setStatus(BusStatus::Unavailable, why);
    retryAt_ = Clock::now() + kRetryDelay;
}

void BusLoop::send(MethodCall call, std::function<void(DBusMessage *)> onReply,
                   const char *destination) {
    // libdbus would stop the process on a malformed name.
    DBusMessage *message =
        connection_ == nullptr || !isCallable(call)
            ? nullptr
            : dbus_.message_new_method_call(destination, call.path.c_str(), call.interface.c_str(),
                                            call.member.c_str());
    if (message == nullptr) {
        onReply(nullptr);
        return;
    }
    if (call.arguments) {
        DBusMessageIter args;
        dbus_.message_iter_init_append(message, &args);
        call.arguments(dbus_, &args);
    }
    DBusPendingCall *pending = nullptr;
    // No timeout: a request waits for its answer, or for its link or BlueZ to go.
    const bool sent = dbus_.connection_send_with_reply(connection_, message, &pending,
                                                       DBUS_TIMEOUT_INFINITE) != 0;
    dbus_.message_unref(message);
    if (!sent || pending == nullptr) {
        onReply(nullptr);
        return;
    }
    const std::uint64_t id = nextPending_++;
    auto *data = new PendingReply{this, id};
    if (!dbus_.pending_call_set_notify(pending, &BusLoop::replyThunk, data,
                                       [](void *p) { delete static_cast<PendingReply *>(p); })) {
        // Out of memory: the free function was not taken over.
        delete data;
        dbus_.pending_call_unref(pending);
        onReply(nullptr);
        return;
    }
    pending_.emplace(id, std::move(onReply));
    dbus_.pending_call_unref(pending);
}

void BusLoop::askOwner() {
    MethodCall call{"/org/freedesktop/DBus", kBusName, "GetNameOwner", textArgument(kBlueZ)};
    const std::uint64_t epoch = ownerEpoch_;
    send(
        std::move(call),
        [this, epoch](DBusMessage *message) {
            if (epoch != ownerEpoch_) {
                return;  // NameOwnerChanged has told more recent news
            }
            Reply reply = replyOf(dbus_, message);
            if (!reply.ok) {
                setStatus(reply.errorName == kAccessDenied ? BusStatus::AccessDenied
                                                           : BusStatus::NoService,
                          reply.errorMessage);
                return;
            }
            std::vector<std::string> texts = readTexts(dbus_, message);
            if (texts.empty() || texts.front().empty()) {
                setStatus(BusStatus::NoService, "org.bluez has no owner");
                return;
            }
            owner_ = texts.front();
            ++ownerEpoch_;
            loadObjects();
        },
        kBusName);
}

void BusLoop::loadObjects() {
    MethodCall call{"/", kObjectManager, "GetManagedObjects", nullptr};
    const std::uint64_t epoch = ownerEpoch_;
    send(std::move(call), [this, epoch](DBusMessage *message) {
        if (epoch != ownerEpoch_) {
            return;
        }
        Reply reply = replyOf(dbus_, message);
        if (!reply.ok) {
            setStatus(
                reply.errorName == kAccessDenied ? BusStatus::AccessDenied : BusStatus::NoService,
                reply.errorMessage);
            return;
        }
        DecodeBudget budget;
        std::optional<std::vector<ObjectProperties>> objects =
            readManagedObjects(dbus_, message, &budget);
        objects_.load(objects ? std::move(*objects) : std::vector<ObjectProperties>{});
        setStatus(BusStatus::Ready, "");
        if (budget.exceeded()) {
            tellOversized("GetManagedObjects");
        }
    });
}

void BusLoop::setStatus(BusStatus status, const std::string &why) {
    status_ = status;
    why_ = why;
    if (status != BusStatus::Ready) {
        objects_.clear();
    }
    broadcast(statusEvent());
}

SharedEvent BusLoop::statusEvent() const {
    SharedEvent shared = SharedEvent::make();
    BusEvent &event = shared.edit();
    event.kind = BusEvent::Kind::Status;
    event.status = status_;
    event.message = why_;
    if (status_ == BusStatus::Ready) {
        event.objects.reserve(objects_.objects().size());
        for (const auto &entry : objects_.objects()) {
            event.objects.push_back(entry.second);
        }
    }
    return shared;
}

void BusLoop::broadcast(const SharedEvent &event) {
    for (const auto &entry : clients_) {
        deliver(entry.second, event);
    }
}

void BusLoop::deliver(const Client &client, const SharedEvent &event) {
    client.queue->async([weak = client.client, event] {
        if (auto target = weak.lock()) {
            target->busEvent(*event);
        }
    });
}

void BusLoop::applyDiscovery(const std::string &adapter) {
    if (adapter.empty()) {
        return;
    }
    auto out = discoveryOut_.find(adapter);
    if (out != discoveryOut_.end()) {
        out->second.again = true;
        return;
    }
    bool any = false;
    bool unfiltered = false;
    bool duplicates = false;
    std::vector<Uuid> services;
    for (const auto &entry : scans_) {
        const ScanWish &wish = entry.second;
        if (wish.adapter != adapter) {
            continue;
        }
        any = true;
        duplicates = duplicates || wish.duplicates;
        if (!wish.services) {
            unfiltered = true;
            continue;
        }
        for (const Uuid &uuid : *wish.services) {
            if (std::find(services.begin(), services.end(), uuid) == services.end()) {
                services.push_back(uuid);
            }
        }
    }
    // What the answer says is not needed (an adapter already discovering for this connection
    // says so, and the centrals learn what is found from the objects' signals), only that it
    // came: the next request follows it.
    auto ignore = [](DBusMessage *) {};
    const std::uint64_t request = ++discoveryRequests_;
    auto answered = [this, adapter, request](DBusMessage *) {
        auto turn = discoveryOut_.find(adapter);
        // Forgotten with its connection or BlueZ's owner: the new one has its own requests.
        if (turn == discoveryOut_.end() || turn->second.request != request) {
            return;
        }
        const bool again = turn->second.again;
        discoveryOut_.erase(turn);
        if (again) {
            applyDiscovery(adapter);
        }
    };
    discoveryOut_[adapter] = DiscoveryTurn{request, false};
    const char *adapterInterface = "org.bluez.Adapter1";
    if (!any) {
        send(MethodCall{adapter, adapterInterface, "StopDiscovery", nullptr}, answered);
        return;
    }
    std::optional<std::vector<Uuid>> filter;
    if (!unfiltered) {
        filter = std::move(services);
    }
    send(MethodCall{adapter, adapterInterface, "SetDiscoveryFilter",
                    discoveryFilter(filter, duplicates)},
         ignore);
    send(MethodCall{adapter, adapterInterface, "StartDiscovery", nullptr}, answered);
}

void BusLoop::tellOversized(const std::string &what) {
    SharedEvent shared = SharedEvent::make();
    BusEvent &event = shared.edit();
    event.kind = BusEvent::Kind::Diagnostic;
    event.message = "BlueZ's " + what + " was larger decoded than " +
                    std::to_string(kMaxDecodedBytes >> 20) +
                    " MB; the values past that were left out";
    broadcast(shared);
}

void BusLoop::forgetDiscoveryOf(const BusEvent &event) {
    // An adapter that comes or goes has no discovery under way, whatever was asked of it; an
    // answer may never come.
    auto adapterIn = [](const std::vector<std::string> &names) {
        return std::find(names.begin(), names.end(), "org.bluez.Adapter1") != names.end();
    };
    if (event.kind == BusEvent::Kind::Removed && adapterIn(event.names)) {
        discoveryOut_.erase(event.path);
    }
    if (event.kind == BusEvent::Kind::Added) {
        for (const ObjectProperties &object : event.objects) {
            for (const InterfaceProperties &added : object.interfaces) {
                if (added.name == "org.bluez.Adapter1") {
                    discoveryOut_.erase(object.path);
                }
            }
        }
    }
}

DBusHandlerResult BusLoop::filter(DBusMessage *message) {
    if (dbus_.message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL) {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    const char *interface = dbus_.message_get_interface(message);
    const char *member = dbus_.message_get_member(message);
    const char *sender = dbus_.message_get_sender(message);
    if (same(interface, "org.freedesktop.DBus.Local") && same(member, "Disconnected")) {
        // Closed after the dispatch that delivered this, in run().
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (same(interface, kBusName) && same(member, "NameOwnerChanged") && same(sender, kBusName)) {
        std::optional<NameOwnerChanged> change = readNameOwnerChanged(dbus_, message);
        if (!change || change->name != kBlueZ) {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        ++ownerEpoch_;
        discoveryOut_.clear();  // the old owner's discovery went with it
        const bool hadOwner = !owner_.empty();
        owner_ = change->newOwner;
        if (owner_.empty()) {
            setStatus(hadOwner || status_ == BusStatus::Ready ? BusStatus::ServiceLost
                                                              : BusStatus::NoService,
                      "org.bluez left the bus");
        } else {
            loadObjects();
        }
        return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (owner_.empty() || !same(sender, owner_.c_str()) || interface == nullptr ||
        member == nullptr) {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    onSignal(message, interface, member);
    return DBUS_HANDLER_RESULT_HANDLED;
}

void BusLoop::onSignal(DBusMessage *message, const char *interface, const char *member) {
    // Until the objects are loaded, their reply already holds what these signals say.
    if (status_ != BusStatus::Ready) {
        return;
    }
    if (SharedEvent event = objects_.apply(dbus_, message, interface, member)) {
        forgetDiscoveryOf(*event);
        broadcast(event);
    }
    if (objects_.takeExceeded()) {
        tellOversized(member);
    }
}

void BusLoop::pollOnce() {
    std::vector<pollfd> fds;
    std::vector<DBusWatch *> polled;
    fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    for (DBusWatch *watch : watches_) {
        if (!dbus_.watch_get_enabled(watch)) {
            continue;
        }
        const int fd = dbus_.watch_get_unix_fd(watch);
        if (fd < 0) {
            continue;
        }
        const unsigned flags = dbus_.watch_get_flags(watch);
        short events = 0;
        if ((flags & DBUS_WATCH_READABLE) != 0) {
            events = static_cast<short>(events | POLLIN);
        }
        if ((flags & DBUS_WATCH_WRITABLE) != 0) {
            events = static_cast<short>(events | POLLOUT);
        }
        fds.push_back(pollfd{fd, events, 0});
        polled.push_back(watch);
    }
    std::vector<StreamId> streams;
    for (const auto &entry : streams_) {
        if (entry.second.fd >= 0) {
            fds.push_back(pollfd{entry.second.fd, POLLIN, 0});
            streams.push_back(entry.first);
        }
    }
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    for (const Timeout &t : timeouts_) {
        if (dbus_.timeout_get_enabled(t.timeout) && (!next || t.due < *next)) {
            next = t.due;
        }
    }
    if (connection_ == nullptr && retryAt_ && !clients_.empty() && (!next || *retryAt_ < *next)) {
        next = retryAt_;
    }
    int waitMs = -1;
    if (next) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count();
        waitMs = ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms + 1, 60000));
    }
    const int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), waitMs);
    if (ready > 0) {
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t got = read(wakeFd_, &count, sizeof count);
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            const short revents = fds[i + 1].revents;
            // Handling one watch may remove others.
            if (revents == 0 ||
                std::find(watches_.begin(), watches_.end(), polled[i]) == watches_.end()) {
                continue;
            }
            unsigned flags = 0;
            if ((revents & POLLIN) != 0) {
                flags |= DBUS_WATCH_READABLE;
            }
            if ((revents & POLLOUT) != 0) {
                flags |= DBUS_WATCH_WRITABLE;
            }
            if ((revents & POLLERR) != 0) {
                flags |= DBUS_WATCH_ERROR;
            }
            if ((revents & POLLHUP) != 0) {
                flags |= DBUS_WATCH_HANGUP;
            }
            dbus_.watch_handle(polled[i], flags);
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const short revents = fds[1 + polled.size() + i].revents;
            if (revents != 0) {
                readStream(streams[i], revents);
            }
        }
    }
    const Clock::time_point after = Clock::now();
    std::vector<DBusTimeout *> due;
    for (Timeout &t : timeouts_) {
        if (dbus_.timeout_get_enabled(t.timeout) && t.due <= after) {
            due.push_back(t.timeout);
            t.due = after + std::chrono::milliseconds(dbus_.timeout_get_interval(t.timeout));
        }
    }
    for (DBusTimeout *timeout : due) {
        auto present = std::find_if(timeouts_.begin(), timeouts_.end(),
                                    [&](const Timeout &t) { return t.timeout == timeout; });
        if (present != timeouts_.end()) {
            dbus_.timeout_handle(timeout);
        }
    }
}

dbus_bool_t BusLoop::addWatch(DBusWatch *watch, void *data) {
    static_cast<BusLoop *>(data)->watches_.push_back(watch);
    return 1;
}

void BusLoop::removeWatch(DBusWatch *watch, void *data) {
    auto &watches = static_cast<BusLoop *>(data)->watches_;
    watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
}

void BusLoop::toggleWatch(DBusWatch * /*watch*/, void * /*data*/) {
    // Enabled watches are read afresh before every poll.
}

dbus_bool_t BusLoop::addTimeout(DBusTimeout *timeout, void *data) {
    auto *loop = static_cast<BusLoop *>(data);
    loop->timeouts_.push_back(Timeout{
        timeout,
        Clock::now() + std::chrono::milliseconds(loop->dbus_.timeout_get_interval(timeout))});
    return 1;
}

void BusLoop::removeTimeout(DBusTimeout *timeout, void *data) {
    auto &timeouts = static_cast<BusLoop *>(data)->timeouts_;
    timeouts.erase(std::remove_if(timeouts.begin(), timeouts.end(),
                                  [&](const Timeout &t) { return t.timeout == timeout; }),
                   timeouts.end());
}

void BusLoop::toggleTimeout(DBusTimeout *timeout, void *data) {
    auto *loop = static_cast<BusLoop *>(data);
    for (Timeout &t : loop->timeouts_) {
        if (t.timeout == timeout) {
            t.due =
                Clock::now() + std::chrono::milliseconds(loop->dbus_.timeout_get_interval(timeout));
        }
    }
}

DBusHandlerResult BusLoop::filterThunk(DBusConnection * /*connection*/, DBusMessage *message,
                                       void *data) {
    return static_cast<BusLoop *>(data)->filter(message);
}

void BusLoop::replyThunk(DBusPendingCall *pending, void *data) {
    const auto *key = static_cast<PendingReply *>(data);
    BusLoop &loop = *key->loop;
    auto found = loop.pending_.find(key->id);
    if (found == loop.pending_.end()) {
        return;  // answered already, when its connection went
    }
    std::function<void(DBusMessage *)> onReply = std::move(found->second);
    loop.pending_.erase(found);
    DBusMessage *reply = loop.dbus_.pending_call_steal_reply(pending);
    onReply(reply);
    if (reply != nullptr) {
        loop.dbus_.message_unref(reply);
    }
}

}  // namespace zo::bt::bluez
