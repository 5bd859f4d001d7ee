#include "zo/bluetooth/bluez/bus_names.hpp"

#include <cstddef>

namespace zo::bt::bluez {
namespace {

constexpr std::size_t kMaxNameLength = 255;

bool isElementChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Elements of [A-Za-z0-9_] joined by `separator`; names (not paths) may not start one with a
// digit.
std::size_t countElements(std::string_view text, char separator, bool digitFirstAllowed) {
    std::size_t elements = 0;
    std::size_t length = 0;
    for (char c : text) {
        if (c == separator) {
            if (length == 0) {
                return 0;
            }
            length = 0;
            continue;
        }
        if (!isElementChar(c) || (length == 0 && !digitFirstAllowed && isDigit(c))) {
            return 0;
        }
        if (length++ == 0) {
            ++elements;
        }
    }
    return length == 0 ? 0 : elements;
}

}  // namespace

bool isObjectPath(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return false;
    }
    return path.size() == 1 || countElements(path.substr(1), '/', true) > 0;
}

bool isInterfaceName(std::string_view name) {
    return name.size() <= kMaxNameLength && countElements(name, '.', false) >= 2;
}

bool isMemberName(std::string_view name) {
    return name.size() <= kMaxNameLength && name.find('.') == std::string_view::npos &&
           countElements(name, '.', false) == 1;
}

}  // namespace zo::bt::bluez
