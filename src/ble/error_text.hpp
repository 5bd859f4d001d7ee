#pragma once

#include <string>

#include "zo/bluetooth/error.hpp"

namespace zo {

// The short, stable text of a platform error: "" for none, "att 0x.. name" for attribute
// protocol errors, a bare phrase for the central's own, else "platform DOMAIN CODE: text".
// Pure; any thread.
std::string errorText(const bt::Error *error);

}  // namespace zo
