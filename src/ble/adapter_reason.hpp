#pragma once

#include <string>

#include "zo/bluetooth/central_manager.hpp"

namespace zo {

// The reason a link or an attempt carries when the adapter is in `state` (anything but
// powered on): "adapter reset", "unsupported", "unauthorized" or "adapter off".
std::string adapterReason(bt::ManagerState state);

}  // namespace zo
