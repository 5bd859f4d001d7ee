#include "zo/bluetooth/bluez/value.hpp"

#include <algorithm>

namespace zo::bt::bluez {

const Value *findProperty(const PropertyMap &properties, const std::string &name) {
    for (const auto &entry : properties) {
        if (entry.first == name) {
            return &entry.second;
        }
    }
    return nullptr;
}

void mergeProperties(PropertyMap &into, const PropertyMap &changed,
                     const std::vector<std::string> &invalidated, KeepProperty keep,
                     std::string_view interface) {
    for (const auto &entry : changed) {
        if (keep != nullptr && !keep(interface, entry.first)) {
            continue;
        }
        auto found = std::find_if(into.begin(), into.end(),
                                  [&](const auto &own) { return own.first == entry.first; });
        if (found != into.end()) {
            found->second = entry.second;
        } else {
            into.push_back(entry);
        }
    }
    for (const std::string &name : invalidated) {
        into.erase(std::remove_if(into.begin(), into.end(),
                                  [&](const auto &own) { return own.first == name; }),
                   into.end());
    }
}

}  // namespace zo::bt::bluez
