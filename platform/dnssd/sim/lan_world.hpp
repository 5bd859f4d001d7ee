#pragma once

// The simulated LAN's state, shared by its control functions and the dnssd operations.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
    std::string typeKey;               // browse: which announcements it hears
    std::string domainKey;             // browse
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

struct World {
    std::mutex mutex;
    std::uint64_t lastId = 0;
    std::map<ServiceRef, Query> queries;
    // References that a reset orphaned, kept so that their address is never reused while a
    // holder may still deallocate them.
    std::map<ServiceRef, std::unique_ptr<ServiceRefRecord>> orphans;
    std::vector<Service> services;
    std::vector<Host> hosts;
    std::vector<Announcement> announcements;
    std::map<std::string, ErrorType> browseRefusals;
    std::vector<Request> requests;
};

World &world();

// DNS names compare without case and without a final dot.
std::string nameKey(const std::string &text);
// The form replies use: with a final dot.
std::string withFinalDot(const std::string &text);

// Sends (or, before the queue is set, keeps) one reply of a query. The world lock is held.
void post(Query &query, Event event);

}  // namespace sim
}  // namespace zo::dnssd
