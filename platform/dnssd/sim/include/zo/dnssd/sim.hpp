#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zo/dnssd/service.hpp"

// Control of the simulated LAN behind the dnssd operations. One LAN per process, as the real
// network is; safe to drive from any thread. Replies are posted to the queue each query was
// bound to, never from inside a request, and none arrives after its reference is deallocated.
namespace zo::dnssd::sim {

// A resolve reply. `delay` counts seconds from the moment the query is bound to its queue.
struct ResolveAnswer {
    double delay = 0;
    ErrorType error = kErrNoError;
    std::string hostTarget;              // sent as is, final dot included
    std::array<std::uint8_t, 2> port{};  // network byte order
    std::vector<std::uint8_t> txt;       // raw TXT bytes; at most 65535 are sent
};

// An address reply; an absent address is sent as a null socket address.
struct AddressAnswer {
    double delay = 0;
    Flags flags = kFlagsAdd;
    ErrorType error = kErrNoError;
    std::optional<SocketAddress> address;
};

// How one service instance answers a resolve. No answers: the resolve stays silent.
struct Service {
    std::string name;
    std::string regtype;
    std::string domain = "local.";
    ErrorType resolveRefusal = kErrNoError;  // what the resolve call itself returns
    std::vector<ResolveAnswer> answers;      // sent in order, each after its delay
};

// How one host name answers an address lookup.
struct Host {
    std::string name;
    ErrorType refusal = kErrNoError;
    std::vector<AddressAnswer> answers;
};

// Drops every service, host, announcement, refusal, request and query; for the start of a
// test. References still held become inert: their replies are never sent.
void reset();

// Defines (or replaces) the resolve behaviour of an instance, keyed by name, type and domain.
void defineService(Service service);
// Defines (or replaces) the address behaviour of a host name.
void defineHost(Host host);

// The instance becomes present on the interface: running browses of its type are told at
// once, later ones when they start. Announcing it again on the same interface changes nothing.
void announce(const std::string &regtype, const std::string &name, std::uint32_t interfaceIndex,
              const std::string &domain = "local.");
// The instance goes away from the interface; running browses are told if it was there.
void withdraw(const std::string &regtype, const std::string &name, std::uint32_t interfaceIndex,
              const std::string &domain = "local.");
// The instance leaves every interface (running browses are told, as by withdraw) and the LAN
// forgets it: its announcement, its resolve behaviour and the host `publish` defined with it,
// once no other published instance names that host. For a LAN whose instances come and go
// for hours, as a room's do.
void retract(const std::string &regtype, const std::string &name,
             const std::string &domain = "local.");
// Sends one raw browse reply to every running browse of the type, whatever the LAN holds: for
// errors, duplicate events and removals of names never announced.
void sendBrowseReply(const std::string &regtype, Flags flags, std::uint32_t interfaceIndex,
                     ErrorType error, const std::string &name,
                     const std::string &domain = "local.");

// Browses of this type are refused with `code` from now on (0 accepts them again). Without a
// refusal, a type that is not of the form _service._tcp or _service._udp is refused as a
// bad parameter, as the system does.
void refuseBrowse(const std::string &regtype, ErrorType code);

// Everything in one call: the service, its host with the given addresses (IPv4 or IPv6 text,
// each one add reply at once) and its announcement on each interface.
struct Publication {
    std::string name;
    std::string regtype;
    std::string host;  // host target, final dot included
    std::uint16_t port = 0;
    std::vector<std::string> txt;  // items such as "key=value"
    std::vector<std::string> addresses;
    std::vector<std::uint32_t> interfaces{1};
    std::string domain = "local.";
};
void publish(const Publication &publication);

// Helpers for building answers.
std::array<std::uint8_t, 2> portBytes(std::uint16_t port);
// Each item as one length-prefixed string; items over 255 bytes are cut to 255.
std::vector<std::uint8_t> txtRecord(const std::vector<std::string> &items);
// IPv4 or IPv6 text to a socket address; none when the text is neither.
std::optional<SocketAddress> socketAddress(const std::string &text);

// What the operations were asked, in call order.
enum class QueryKind { kBrowse, kResolve, kGetAddrInfo };
struct Request {
    QueryKind kind = QueryKind::kBrowse;
    Flags flags = 0;
    std::uint32_t interfaceIndex = 0;
    std::optional<std::string> regtype;   // browse, resolve
    std::optional<std::string> name;      // resolve
    std::optional<std::string> domain;    // browse (none: default domains), resolve
    std::optional<std::string> hostname;  // getAddrInfo
    Protocol protocol = 0;                // getAddrInfo
    ErrorType result = kErrNoError;
};
std::vector<Request> requests();
// Whether requests are kept for `requests` (from each reset on, they are); off, the log is
// dropped and no request is kept, for a LAN nothing reads the log of.
void logRequests(bool on);

// Queries started and not yet deallocated (refused ones never count).
std::size_t runningQueries();
std::size_t runningQueries(QueryKind kind);

}  // namespace zo::dnssd::sim
