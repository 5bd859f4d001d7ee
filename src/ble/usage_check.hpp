#pragma once

#include <optional>
#include <string>

namespace zo {

// The information dictionary key without which macOS kills a process on its first use of
// Bluetooth.
inline constexpr const char *kUsageDescriptionKey = "NSBluetoothAlwaysUsageDescription";

// The bundle path of the application that lacks the usage description, when neither the
// running program nor the application it was started from (the topmost ancestor below
// launchd, within 64 steps) has it; none when Bluetooth may start. Anything that cannot be
// read counts in favour of starting.
std::optional<std::string> bundleLackingUsageDescription();

}  // namespace zo
