#pragma once

// What the room offers and the script looks for: the one thing both sides know in advance.
namespace zo::demo {

// Game lobbies that other players' machines announce on the LAN.
inline constexpr const char *kLobbyType = "_ridelobby._tcp";

// The engine's main window, in pixels, over a content view of half that size in points (a
// Retina display).
inline constexpr int kWindowWidth = 2560;
inline constexpr int kWindowHeight = 1600;

}  // namespace zo::demo
