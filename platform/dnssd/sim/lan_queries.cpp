// The dnssd operations, answered by the simulated LAN.
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "lan_world.hpp"
#include "zo/dnssd/service.hpp"

namespace zo::dnssd {
namespace sim {
namespace {

double delayOf(const Event &event) {
    if (const auto *r = std::get_if<ResolveAnswer>(&event)) {
        return r->delay;
    }
    if (const auto *a = std::get_if<AddressAnswer>(&event)) {
        return a->delay;
    }
    return 0;
}

// Runs on the query's queue. The callback is called without the lock, since it may start or
// end queries itself.
void deliver(ServiceRef ref, std::uint64_t id, const Event &event) {
    World &w = world();
    std::unique_lock<std::mutex> lock(w.mutex);
    auto found = w.queries.find(ref);
    if (found == w.queries.end() || found->second.id != id) {
        return;
    }
    const Query &q = found->second;
    void *context = q.context;
    if (const auto *b = std::get_if<BrowseEvent>(&event)) {
        BrowseReply reply = q.browseReply;
        lock.unlock();
        reply(ref, b->flags, b->interfaceIndex, b->error, b->name.c_str(), b->regtype.c_str(),
              b->domain.c_str(), context);
    } else if (const auto *r = std::get_if<ResolveAnswer>(&event)) {
        ResolveReply reply = q.resolveReply;
        std::string fullname = q.fullname;
        lock.unlock();
        std::uint16_t port = 0;
        static_assert(sizeof port == 2);
        std::memcpy(&port, r->port.data(), 2);
        const std::size_t length = r->txt.size() > 0xFFFF ? 0xFFFF : r->txt.size();
        reply(ref, 0, 0, r->error, fullname.c_str(), r->hostTarget.c_str(), port,
              static_cast<std::uint16_t>(length), r->txt.empty() ? nullptr : r->txt.data(),
              context);
    } else if (const auto *a = std::get_if<AddressAnswer>(&event)) {
        GetAddrInfoReply reply = q.addressReply;
        std::string hostname = q.hostname;
        lock.unlock();
        const SocketAddress *address = a->address ? &*a->address : nullptr;
        reply(ref, a->flags, 0, a->error, hostname.c_str(), address, 120, context);
    }
}

bool validServiceType(const std::string &key) {
    const std::string type = key.substr(0, key.find(','));
    const auto dot = type.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string service = type.substr(0, dot);
    const std::string protocol = type.substr(dot + 1);
    return service.size() >= 2 && service[0] == '_' && service.find('.') == std::string::npos &&
           (protocol == "_tcp" || protocol == "_udp");
}

std::string text(const char *value) {
    return value == nullptr ? std::string() : value;
}

std::optional<std::string> optionalText(const char *value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

ServiceRef startQuery(World &w, Query query) {
    query.id = ++w.lastId;
    query.ref = std::make_unique<ServiceRefRecord>();
    query.ref->id = query.id;
    ServiceRef ref = query.ref.get();
    w.queries.emplace(ref, std::move(query));
    return ref;
}

// Logs a start request with its outcome; true when it was refused, the out reference cleared.
bool logRefusal(World &w, Request &request, ErrorType result, ServiceRef *sdRef) {
    request.result = result;
    if (w.loggingRequests) {
        w.requests.push_back(request);
    }
    if (result == kErrNoError) {
        return false;
    }
    if (sdRef != nullptr) {
        *sdRef = nullptr;
    }
    return true;
}

}  // namespace

void post(Query &query, Event event) {
    if (!query.queue) {
        query.backlog.push_back(std::move(event));
        return;
    }
    const double delay = delayOf(event);
    ServiceRef ref = query.ref.get();
    auto task = [ref, id = query.id, e = std::move(event)] { deliver(ref, id, e); };
    if (delay > 0) {
        query.queue->after(delay, std::move(task));
    } else {
        query.queue->async(std::move(task));
    }
}

}  // namespace sim

ErrorType browse(ServiceRef *sdRef, Flags flags, std::uint32_t interfaceIndex, const char *regtype,
                 const char *domain, BrowseReply callBack, void *context) {
    using namespace sim;
    const std::string typeKey = nameKey(text(regtype));
    const std::string key = browseKey(text(regtype), domain == nullptr ? "local." : domain);
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Request request;
    request.kind = QueryKind::kBrowse;
    request.flags = flags;
    request.interfaceIndex = interfaceIndex;
    request.regtype = optionalText(regtype);
    request.domain = optionalText(domain);
    ErrorType result = kErrNoError;
    if (sdRef == nullptr || regtype == nullptr || callBack == nullptr) {
        result = kErrBadParam;
    } else if (auto refusal = w.browseRefusals.find(typeKey); refusal != w.browseRefusals.end()) {
        result = refusal->second;
    } else if (!validServiceType(typeKey)) {
        result = kErrBadParam;
    }
    if (logRefusal(w, request, result, sdRef)) {
        return result;
    }
    Query query;
    query.kind = QueryKind::kBrowse;
    query.context = context;
    query.browseReply = callBack;
    query.interfaceIndex = interfaceIndex;
    query.browseKey = key;
    ServiceRef ref = startQuery(w, std::move(query));
    Query &started = w.queries.at(ref);
    w.browses[started.browseKey].insert(ref);
    // What is present already arrives as one batch, each event but the last marked as having
    // more to come.
    if (auto present = w.announcements.find(started.browseKey); present != w.announcements.end()) {
        for (const auto &[order, a] : present->second) {
            for (std::uint32_t index : a.interfaces) {
                if (interfaceIndex != kInterfaceIndexAny && index != interfaceIndex) {
                    continue;
                }
                started.backlog.emplace_back(
                    BrowseEvent{kFlagsAdd | kFlagsMoreComing, index, kErrNoError, a.name,
                                withFinalDot(a.regtype), withFinalDot(a.domain)});
            }
        }
    }
    if (!started.backlog.empty()) {
        std::get<BrowseEvent>(started.backlog.back()).flags &= ~kFlagsMoreComing;
    }
    *sdRef = ref;
    return kErrNoError;
}

ErrorType resolve(ServiceRef *sdRef, Flags flags, std::uint32_t interfaceIndex, const char *name,
                  const char *regtype, const char *domain, ResolveReply callBack, void *context) {
    using namespace sim;
    const std::string key = instanceKey(text(regtype), text(name), text(domain));
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Request request;
    request.kind = QueryKind::kResolve;
    request.flags = flags;
    request.interfaceIndex = interfaceIndex;
    request.name = optionalText(name);
    request.regtype = optionalText(regtype);
    request.domain = optionalText(domain);
    const Service *service = nullptr;
    if (auto found = w.services.find(key); found != w.services.end()) {
        service = &found->second;
    }
    ErrorType result = kErrNoError;
    if (sdRef == nullptr || name == nullptr || regtype == nullptr || domain == nullptr ||
        callBack == nullptr) {
        result = kErrBadParam;
    } else if (service != nullptr) {
        result = service->resolveRefusal;
    }
    if (logRefusal(w, request, result, sdRef)) {
        return result;
    }
    Query query;
    query.kind = QueryKind::kResolve;
    query.context = context;
    query.resolveReply = callBack;
    query.fullname = text(name) + "." + withFinalDot(text(regtype)) + withFinalDot(text(domain));
    if (service != nullptr) {
        for (const ResolveAnswer &answer : service->answers) {
            query.backlog.emplace_back(answer);
        }
    }
    *sdRef = startQuery(w, std::move(query));
    return kErrNoError;
}

ErrorType getAddrInfo(ServiceRef *sdRef, Flags flags, std::uint32_t interfaceIndex,
                      Protocol protocol, const char *hostname, GetAddrInfoReply callBack,
                      void *context) {
    using namespace sim;
    const std::string key = nameKey(text(hostname));
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Request request;
    request.kind = QueryKind::kGetAddrInfo;
    request.flags = flags;
    request.interfaceIndex = interfaceIndex;
    request.hostname = optionalText(hostname);
    request.protocol = protocol;
    const Host *host = nullptr;
    if (auto found = w.hosts.find(key); found != w.hosts.end()) {
        host = &found->second;
    }
    ErrorType result = kErrNoError;
    if (sdRef == nullptr || hostname == nullptr || callBack == nullptr ||
        (protocol & ~(kProtocolIPv4 | kProtocolIPv6)) != 0) {
        result = kErrBadParam;
    } else if (host != nullptr) {
        result = host->refusal;
    }
    if (logRefusal(w, request, result, sdRef)) {
        return result;
    }
    Query query;
    query.kind = QueryKind::kGetAddrInfo;
    query.context = context;
    query.addressReply = callBack;
    query.protocol = protocol;
    query.hostname = text(hostname);
    if (host != nullptr) {
        const Protocol wanted = protocol == 0 ? (kProtocolIPv4 | kProtocolIPv6) : protocol;
        for (const AddressAnswer &answer : host->answers) {
            if (answer.address && answer.address->family == AddressFamily::kInet &&
                (wanted & kProtocolIPv4) == 0) {
                continue;
            }
            if (answer.address && answer.address->family == AddressFamily::kInet6 &&
                (wanted & kProtocolIPv6) == 0) {
                continue;
            }
            query.backlog.emplace_back(answer);
        }
    }
    *sdRef = startQuery(w, std::move(query));
    return kErrNoError;
}

ErrorType setDispatchQueue(ServiceRef sdRef, std::shared_ptr<dispatch::Queue> queue) {
    using namespace sim;
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto found = w.queries.find(sdRef);
    if (found == w.queries.end() || !queue || found->second.queue) {
        return kErrBadParam;
    }
    Query &q = found->second;
    q.queue = std::move(queue);
    std::vector<Event> backlog = std::move(q.backlog);
    q.backlog.clear();
    for (Event &event : backlog) {
        post(q, std::move(event));
    }
    return kErrNoError;
}

void refDeallocate(ServiceRef sdRef) {
    using namespace sim;
    World &w = world();
    std::unique_ptr<ServiceRefRecord> record;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (auto found = w.queries.find(sdRef); found != w.queries.end()) {
            if (found->second.kind == QueryKind::kBrowse) {
                if (auto browses = w.browses.find(found->second.browseKey);
                    browses != w.browses.end() && browses->second.erase(sdRef) == 1 &&
                    browses->second.empty()) {
                    w.browses.erase(browses);
                }
            }
            record = std::move(found->second.ref);
            w.queries.erase(found);
        } else if (auto orphan = w.orphans.find(sdRef); orphan != w.orphans.end()) {
            record = std::move(orphan->second);
            w.orphans.erase(orphan);
        }
    }
}

// The simulated LAN delivers dns_sd codes only.
const char *errorDescription(ErrorType) {
    return nullptr;
}

}  // namespace zo::dnssd
