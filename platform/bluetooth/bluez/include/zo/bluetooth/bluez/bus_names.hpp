#pragma once

#include <string_view>

namespace zo::bt::bluez {

// The D-Bus grammar of the names a method call carries. libdbus stops the process on a call
// built from a name that breaks it, so every name is checked before it reaches libdbus.

// "/" or "/" followed by elements of [A-Za-z0-9_] joined by single "/", no trailing "/".
bool isObjectPath(std::string_view path);
// Two or more elements of [A-Za-z0-9_] joined by ".", none starting with a digit, at most 255.
bool isInterfaceName(std::string_view name);
// One element of [A-Za-z0-9_], not starting with a digit, at most 255.
bool isMemberName(std::string_view name);

}  // namespace zo::bt::bluez
