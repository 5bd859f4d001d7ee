#include "lan.hpp"

#include "scene.hpp"
#include "zo/dnssd/sim.hpp"

namespace zo::demo {
namespace {

namespace sim = dnssd::sim;

constexpr std::uint32_t kWifi = 4;

sim::Publication garage() {
    sim::Publication p;
    p.name = "Garage Lobby";
    p.regtype = kLobbyType;
    p.host = "garage-pc.local.";
    p.port = 7350;
    p.txt = {"players=2", "course=alpe", "laps"};
    // The link-local address answers first; the IPv4 one still wins.
    p.addresses = {"fe80::1c2b:3aff:fe4d:5e6f", "192.168.1.23"};
    p.interfaces = {kWifi};
    return p;
}

sim::Publication loft() {
    sim::Publication p;
    p.name = "Loft Lobby";
    p.regtype = kLobbyType;
    p.host = "loft-mac.local.";
    p.port = 7351;
    p.txt = {"players=1", "course=ventoux"};
    // No IPv4 at all: the routable address is preferred to the link-local one.
    p.addresses = {"fe80::8a2:4cff:fe11:2233", "fd7a:115c:a1e0::17"};
    p.interfaces = {kWifi};
    return p;
}

}  // namespace

void Lan::install() {
    sim::reset();
    sim::publish(garage());
    sim::publish(loft());
}

void Lan::closeLobbies() {
    sim::withdraw(kLobbyType, garage().name, kWifi);
    sim::withdraw(kLobbyType, loft().name, kWifi);
}

}  // namespace zo::demo
