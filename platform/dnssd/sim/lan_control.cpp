// The test's and the demo's side of the simulated LAN.
#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <utility>

#include "lan_world.hpp"

namespace zo::dnssd::sim {
namespace {

// One instance's keys, made before the world lock is taken: the lock is held only for lookups,
// so that a thread announcing in a loop leaves the queues their turn.
struct Keys {
    Keys(const std::string &regtype, const std::string &name, const std::string &domain)
        : browse(browseKey(regtype, domain)), instance(instanceKey(regtype, name, domain)) {}
    std::string browse;
    std::string instance;
};

// The world lock is held.
Announcement *findAnnouncement(World &w, const Keys &keys) {
    auto order = w.announcementOrder.find(keys.instance);
    if (order == w.announcementOrder.end()) {
        return nullptr;
    }
    return &w.announcements.at(keys.browse).at(order->second);
}

// The world lock is held.
void tellBrowses(World &w, const BrowseEvent &event, const std::string &browse) {
    auto browses = w.browses.find(browse);
    if (browses == w.browses.end()) {
        return;
    }
    for (ServiceRef ref : browses->second) {
        Query &query = w.queries.at(ref);
        if (query.interfaceIndex == kInterfaceIndexAny ||
            query.interfaceIndex == event.interfaceIndex) {
            post(query, event);
        }
    }
}

// The world lock is held.
void withdrawLocked(World &w, Announcement &a, const std::string &browse,
                    std::uint32_t interfaceIndex) {
    auto at = std::find(a.interfaces.begin(), a.interfaces.end(), interfaceIndex);
    if (at == a.interfaces.end()) {
        return;
    }
    a.interfaces.erase(at);
    tellBrowses(w,
                BrowseEvent{0, interfaceIndex, kErrNoError, a.name, withFinalDot(a.regtype),
                            withFinalDot(a.domain)},
                browse);
}

// The instance no longer names the host it was published with; the last one to leave takes
// the host's definition with it. The world lock is held.
void releasePublishedHost(World &w, const std::string &instance) {
    auto published = w.publishedHost.find(instance);
    if (published == w.publishedHost.end()) {
        return;
    }
    auto users = w.hostPublications.find(published->second);
    if (users != w.hostPublications.end() && --users->second == 0) {
        w.hosts.erase(published->second);
        w.hostPublications.erase(users);
    }
    w.publishedHost.erase(published);
}

// Length-prefixed parts: no name can make two keys equal.
std::string joinKey(std::initializer_list<const std::string *> parts) {
    std::string key;
    for (const std::string *part : parts) {
        key += std::to_string(part->size());
        key += ':';
        key += *part;
    }
    return key;
}

}  // namespace

World &world() {
    static World instance;
    return instance;
}

std::string nameKey(const std::string &text) {
    std::string key = text;
    if (!key.empty() && key.back() == '.') {
        key.pop_back();
    }
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

std::string browseKey(const std::string &regtype, const std::string &domain) {
    const std::string type = nameKey(regtype);
    const std::string folded = nameKey(domain);
    return joinKey({&type, &folded});
}

std::string instanceKey(const std::string &regtype, const std::string &name,
                        const std::string &domain) {
    const std::string browse = browseKey(regtype, domain);
    return joinKey({&browse, &name});
}

std::string withFinalDot(const std::string &text) {
    if (!text.empty() && text.back() == '.') {
        return text;
    }
    return text + ".";
}

void reset() {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    for (auto &[ref, query] : w.queries) {
        w.orphans.emplace(ref, std::move(query.ref));
    }
    w.queries.clear();
    w.browses.clear();
    w.services.clear();
    w.hosts.clear();
    w.publishedHost.clear();
    w.hostPublications.clear();
    w.announcements.clear();
    w.announcementOrder.clear();
    w.browseRefusals.clear();
    w.loggingRequests = true;
    w.requests.clear();
}

void defineService(Service service) {
    World &w = world();
    const std::string key = instanceKey(service.regtype, service.name, service.domain);
    std::lock_guard<std::mutex> lock(w.mutex);
    w.services.insert_or_assign(key, std::move(service));
}

void defineHost(Host host) {
    World &w = world();
    const std::string key = nameKey(host.name);
    std::lock_guard<std::mutex> lock(w.mutex);
    w.hosts.insert_or_assign(key, std::move(host));
}

void announce(const std::string &regtype, const std::string &name, std::uint32_t interfaceIndex,
              const std::string &domain) {
    const Keys keys(regtype, name, domain);
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Announcement *a = findAnnouncement(w, keys);
    if (a == nullptr) {
        const std::uint64_t order = ++w.lastAnnouncement;
        w.announcementOrder.emplace(keys.instance, order);
        a = &w.announcements[keys.browse]
                 .emplace(order, Announcement{regtype, name, domain, {}})
                 .first->second;
    }
    if (std::find(a->interfaces.begin(), a->interfaces.end(), interfaceIndex) !=
        a->interfaces.end()) {
        return;
    }
    a->interfaces.push_back(interfaceIndex);
    tellBrowses(w,
                BrowseEvent{kFlagsAdd, interfaceIndex, kErrNoError, name, withFinalDot(regtype),
                            withFinalDot(domain)},
                keys.browse);
}

void withdraw(const std::string &regtype, const std::string &name, std::uint32_t interfaceIndex,
              const std::string &domain) {
    const Keys keys(regtype, name, domain);
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (Announcement *a = findAnnouncement(w, keys)) {
        withdrawLocked(w, *a, keys.browse, interfaceIndex);
    }
}

void retract(const std::string &regtype, const std::string &name, const std::string &domain) {
    const Keys keys(regtype, name, domain);
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (auto order = w.announcementOrder.find(keys.instance); order != w.announcementOrder.end()) {
        auto &ofType = w.announcements.at(keys.browse);
        Announcement &a = ofType.at(order->second);
        while (!a.interfaces.empty()) {
            withdrawLocked(w, a, keys.browse, a.interfaces.front());
        }
        ofType.erase(order->second);
        if (ofType.empty()) {
            w.announcements.erase(keys.browse);
        }
        w.announcementOrder.erase(order);
    }
    w.services.erase(keys.instance);
    releasePublishedHost(w, keys.instance);
}

void sendBrowseReply(const std::string &regtype, Flags flags, std::uint32_t interfaceIndex,
                     ErrorType error, const std::string &name, const std::string &domain) {
    const std::string browse = browseKey(regtype, domain);
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    tellBrowses(w,
                BrowseEvent{flags, interfaceIndex, error, name, withFinalDot(regtype),
                            withFinalDot(domain)},
                browse);
}

void refuseBrowse(const std::string &regtype, ErrorType code) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (code == kErrNoError) {
        w.browseRefusals.erase(nameKey(regtype));
    } else {
        w.browseRefusals[nameKey(regtype)] = code;
    }
}

void publish(const Publication &publication) {
    Service service;
    service.name = publication.name;
    service.regtype = publication.regtype;
    service.domain = publication.domain;
    ResolveAnswer answer;
    answer.hostTarget = publication.host;
    answer.port = portBytes(publication.port);
    answer.txt = txtRecord(publication.txt);
    service.answers.push_back(std::move(answer));
    defineService(std::move(service));

    Host host;
    host.name = publication.host;
    for (const std::string &text : publication.addresses) {
        if (auto address = socketAddress(text)) {
            AddressAnswer reply;
            reply.address = address;
            host.answers.push_back(reply);
        }
    }
    defineHost(std::move(host));
    {
        const std::string instance =
            instanceKey(publication.regtype, publication.name, publication.domain);
        const std::string hostKey = nameKey(publication.host);
        World &w = world();
        std::lock_guard<std::mutex> lock(w.mutex);
        auto published = w.publishedHost.find(instance);
        if (published == w.publishedHost.end() || published->second != hostKey) {
            releasePublishedHost(w, instance);
            w.publishedHost.emplace(instance, hostKey);
            ++w.hostPublications[hostKey];
        }
    }

    for (std::uint32_t index : publication.interfaces) {
        announce(publication.regtype, publication.name, index, publication.domain);
    }
}

void logRequests(bool on) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.loggingRequests = on;
    if (!on) {
        w.requests.clear();
    }
}

std::vector<Request> requests() {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.requests;
}

std::size_t runningQueries() {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return w.queries.size();
}

std::size_t runningQueries(QueryKind kind) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    return static_cast<std::size_t>(
        std::count_if(w.queries.begin(), w.queries.end(),
                      [kind](const auto &entry) { return entry.second.kind == kind; }));
}

}  // namespace zo::dnssd::sim
