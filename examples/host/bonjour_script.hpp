#pragma once

#include <set>
#include <string>

#include "script_part.hpp"

// The LAN part of the game script: browses for game lobbies and prints each one found, with
// where it can be reached, and each one lost.
namespace zo::demo {

class BonjourScript : public ScriptPart {
public:
    BonjourScript(host::Engine &engine, Output &out, Checklist &checks);

    void start(double now) override;
    void finish() override;

private:
    void onFound(const host::Args &args);
    void onLost(const host::Args &args);

    host::Object bonjour_;
    std::set<std::string> present_;
    Checklist::Item ipv4_, ipv6_, lost_;
};

}  // namespace zo::demo
