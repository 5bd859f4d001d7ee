#pragma once

// The simulated LAN's state, shared by its control functions and the dnssd operations.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "zo/dispatch/queue.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo::dnssd {

struct ServiceRefRecord {
    std::uint64_t id = 0;
};

namespace sim {

struct BrowseEvent {
    Flags flags = 0;
    std::uint32_t interfaceIndex = 0;
    ErrorType error = kErrNoError;
    std::string name;
    std::string regtype;
    std::string domain;
};

using Event = std::variant<BrowseEvent, ResolveAnswer, AddressAnswer>;

struct Query {
    std::uint64_t id = 0;
    QueryKind kind = QueryKind::kBrowse;
    std::unique_ptr<ServiceRefRecord> ref;
    void *context = nullptr;
    BrowseReply browseReply = nullptr;
    ResolveReply resolveReply = nullptr;
    GetAddrInfoReply addressReply = nullptr;
    Protocol protocol = 0;
    std::uint32_t interfaceIndex = 0;  // browse: 0 hears every interface
    std::string browseKey;             // browse: which announcements it hears
    std::string fullname;              // resolve: sent with each reply
    std::string hostname;              // getAddrInfo: sent with each reply
    std::shared_ptr<dispatch::Queue> queue;
    std::vector<Event> backlog;  // replies waiting for the queue to be set
};

struct Announcement {
    std::string regtype;
    std::string name;
    std::string domain;
    std::vector<std::uint32_t> interfaces;
};

// Every table is keyed by the names its lookups use, so that no operation's cost grows with how
// many instances the LAN has seen.
struct World {
    std::mutex mutex;
    std::uint64_t lastId = 0;
    std::map<ServiceRef, Query> queries;
    // References that a reset orphaned, kept so that their address is never reused while a
    // holder may still deallocate them.
    std::map<ServiceRef, std::unique_ptr<ServiceRefRecord>> orphans;
    // Running browses by type and domain key, in the order of the queries' map.
    std::unordered_map<std::string, std::set<ServiceRef>> browses;
    std::unordered_map<std::string, Service> services;  // by instance key
    std::unordered_map<std::string, Host> hosts;        // by name key
    // The host each published instance defined, and how many instances name each such host.
    std::unordered_map<std::string, std::string> publishedHost;
    std::unordered_map<std::string, std::size_t> hostPublications;
    // By type and domain key, then in the order first announced: a browse's first batch.
    std::uint64_t lastAnnouncement = 0;
    std::unordered_map<std::string, std::map<std::uint64_t, Announcement>> announcements;
    std::unordered_map<std::string, std::uint64_t> announcementOrder;  // by instance key
    std::map<std::string, ErrorType> browseRefusals;
    bool loggingRequests = true;
    std::vector<Request> requests;
};

World &world();

// DNS names compare without case and without a final dot.
std::string nameKey(const std::string &text);
// Which browses hear an instance: its type and domain, each as a name key.
std::string browseKey(const std::string &regtype, const std::string &domain);
// One instance: its exact name within its type and domain.
std::string instanceKey(const std::string &regtype, const std::string &name,
                        const std::string &domain);
// The form replies use: with a final dot.
std::string withFinalDot(const std::string &text);

// Sends (or, before the queue is set, keeps) one reply of a query. The world lock is held.
void post(Query &query, Event event);

}  // namespace sim
}  // namespace zo::dnssd
