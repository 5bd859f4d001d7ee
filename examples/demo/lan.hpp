#pragma once

// The network side of the room: two game lobbies of the type the script browses for, one
// reachable over IPv4 (it also has a link-local IPv6 address), one over IPv6 only.
namespace zo::demo {

class Lan {
public:
    // Resets the simulated LAN and announces both lobbies.
    void install();
    // Both lobbies close: each is withdrawn from its interface.
    void closeLobbies();
};

}  // namespace zo::demo
