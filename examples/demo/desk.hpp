#pragma once

#include <optional>
#include <string>

// The desktop side of the room: the game's window on the simulated desktop, and its user, who
// reads an open share sheet for a moment and then picks "Copy Link".
namespace zo::demo {

class Desk {
public:
    // Resets the simulated desktop and opens the game's window as the key window.
    void install();
    // The user's hand: answers a sheet that has been open for a moment.
    void tick(double now);

    // The text on the general pasteboard, none when it holds no text.
    std::optional<std::string> clipboard() const;

private:
    std::optional<double> sheetSeen_;  // when the user first saw the open sheet
};

}  // namespace zo::demo
