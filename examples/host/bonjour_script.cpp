#include "bonjour_script.hpp"

#include "scene.hpp"
#include "script_text.hpp"

namespace zo::demo {

BonjourScript::BonjourScript(host::Engine &engine, Output &out, Checklist &checks)
    : ScriptPart(engine, out, checks) {
    ipv4_ = checks_.expect("lobby found at an IPv4 address");
    ipv6_ = checks_.expect("IPv6-only lobby found at its routable address");
    lost_ = checks_.expect("lobbies lost when they close", 2);
}

void BonjourScript::start(double /*now*/) {
    bonjour_ = make("ZoBonjour", ipv4_);
    if (!bonjour_.is_valid()) {
        checks_.fail(ipv6_, "no ZoBonjour");
        checks_.fail(lost_, "no ZoBonjour");
        return;
    }
    engine_.observe(bonjour_, "service_found", [this](const host::Args &a) { onFound(a); });
    engine_.observe(bonjour_, "service_lost", [this](const host::Args &a) { onLost(a); });
    engine_.observe(bonjour_, "diagnostic", [this](const host::Args &a) {
        out_.signal("bonjour", "diagnostic", utf8(a[0]));
    });
    call(bonjour_, "start_browse", {godot::String(kLobbyType)}, ipv4_);
}

void BonjourScript::finish() {
    bonjour_.unref();  // every query ends before this returns
}

void BonjourScript::onFound(const host::Args &args) {
    const std::string name = utf8(args[0]);
    const std::string host = utf8(args[1]);
    const int64_t port = args[2];
    const std::string where = host.find(':') != std::string::npos
                                  ? "[" + host + "]:" + std::to_string(port)
                                  : host + ":" + std::to_string(port);
    out_.signal("bonjour", "service_found",
                "\"" + name + "\" at " + where + "  txt " + textMap(args[3]));
    present_.insert(name);
    // A lobby a game can join: an address, not a link-local one and not just a host name.
    const bool ipv6 = host.find(':') != std::string::npos;
    const bool linkLocal = host.compare(0, 5, "fe80:") == 0;
    const bool ipv4 =
        !ipv6 && !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
    if (ipv4) {
        checks_.count(ipv4_, name + " at " + where);
    } else if (ipv6 && !linkLocal) {
        checks_.count(ipv6_, name + " at " + where);
    } else {
        checks_.fail(ipv6_, name + " was reported at " + where);
    }
}

void BonjourScript::onLost(const host::Args &args) {
    const std::string name = utf8(args[0]);
    out_.signal("bonjour", "service_lost", "\"" + name + "\"");
    if (present_.erase(name) == 0) {
        checks_.fail(lost_, name + " was lost without having been found");
        return;
    }
    checks_.count(lost_);
}

}  // namespace zo::demo
