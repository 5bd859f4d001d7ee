// The test's and the demo's side of the simulated LAN.
#include <algorithm>
#include <cctype>
#include <utility>

#include "lan_world.hpp"

namespace zo::dnssd::sim {
namespace {

Announcement *findAnnouncement(World &w, const std::string &regtype, const std::string &name,
                               const std::string &domain) {
    for (Announcement &a : w.announcements) {
        if (a.name == name && nameKey(a.regtype) == nameKey(regtype) &&
            nameKey(a.domain) == nameKey(domain)) {
            return &a;
        }
    }
    return nullptr;
}

// The world lock is held.
void tellBrowses(World &w, const BrowseEvent &event, const std::string &regtype,
                 const std::string &domain) {
    for (auto &[ref, query] : w.queries) {
        if (query.kind != QueryKind::kBrowse || query.typeKey != nameKey(regtype) ||
            query.domainKey != nameKey(domain) ||
            (query.interfaceIndex != kInterfaceIndexAny &&
             query.interfaceIndex != event.interfaceIndex)) {
            continue;
        }
        post(query, event);
    }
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
    w.services.clear();
    w.hosts.clear();
    w.announcements.clear();
    w.browseRefusals.clear();
    w.requests.clear();
}

void defineService(Service service) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto same = [&](const Service &s) {
        return s.name == service.name && nameKey(s.regtype) == nameKey(service.regtype) &&
               nameKey(s.domain) == nameKey(service.domain);
    };
    w.services.erase(std::remove_if(w.services.begin(), w.services.end(), same), w.services.end());
    w.services.push_back(std::move(service));
}

void defineHost(Host host) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    auto same = [&](const Host &h) { return nameKey(h.name) == nameKey(host.name); };
    w.hosts.erase(std::remove_if(w.hosts.begin(), w.hosts.end(), same), w.hosts.end());
    w.hosts.push_back(std::move(host));
}

void announce(const std::string &regtype, const std::string &name, std::uint32_t interfaceIndex,
              const std::string &domain) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Announcement *a = findAnnouncement(w, regtype, name, domain);
    if (a == nullptr) {
        w.announcements.push_back(Announcement{regtype, name, domain, {}});
        a = &w.announcements.back();
    }
    if (std::find(a->interfaces.begin(), a->interfaces.end(), interfaceIndex) !=
        a->interfaces.end()) {
        return;
    }
    a->interfaces.push_back(interfaceIndex);
    tellBrowses(w,
                BrowseEvent{kFlagsAdd, interfaceIndex, kErrNoError, name, withFinalDot(regtype),
                            withFinalDot(domain)},
                regtype, domain);
}

void withdraw(const std::string &regtype, const std::string &name, std::uint32_t interfaceIndex,
              const std::string &domain) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    Announcement *a = findAnnouncement(w, regtype, name, domain);
    if (a == nullptr) {
        return;
    }
    auto at = std::find(a->interfaces.begin(), a->interfaces.end(), interfaceIndex);
    if (at == a->interfaces.end()) {
        return;
    }
    a->interfaces.erase(at);
    tellBrowses(w,
                BrowseEvent{0, interfaceIndex, kErrNoError, name, withFinalDot(regtype),
                            withFinalDot(domain)},
                regtype, domain);
}

void sendBrowseReply(const std::string &regtype, Flags flags, std::uint32_t interfaceIndex,
                     ErrorType error, const std::string &name, const std::string &domain) {
    World &w = world();
    std::lock_guard<std::mutex> lock(w.mutex);
    tellBrowses(w,
                BrowseEvent{flags, interfaceIndex, error, name, withFinalDot(regtype),
                            withFinalDot(domain)},
                regtype, domain);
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

    for (std::uint32_t index : publication.interfaces) {
        announce(publication.regtype, publication.name, index, publication.domain);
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
