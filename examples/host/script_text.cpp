#include "script_text.hpp"

#include <cstdio>

namespace zo::demo {

std::string utf8(const godot::String &text) {
    godot::CharString bytes = text.utf8();
    return std::string(bytes.get_data(), static_cast<std::size_t>(bytes.length()));
}

std::string utf8(const godot::Variant &text) {
    return utf8(static_cast<godot::String>(text));
}

std::vector<std::uint8_t> bytesOf(const godot::PackedByteArray &bytes) {
    return std::vector<std::uint8_t>(bytes.ptr(), bytes.ptr() + bytes.size());
}

std::string shortUuid(const std::string &uuid) {
    const std::string base = "-0000-1000-8000-00805f9b34fb";
    if (uuid.size() == 36 && uuid.compare(0, 4, "0000") == 0 && uuid.compare(8, 28, base) == 0) {
        return uuid.substr(4, 4);
    }
    return uuid;
}

std::string hex(const std::vector<std::uint8_t> &bytes, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%02x", bytes[i]);
        out += (i > 0 ? " " : "") + std::string(part);
    }
    if (bytes.size() > limit) {
        out += " \u2026";
    }
    return out;
}

std::string textMap(const godot::Dictionary &map) {
    std::string out = "{";
    godot::Array keys = map.keys();
    for (int64_t i = 0; i < keys.size(); ++i) {
        out += (i > 0 ? ", " : "") + utf8(keys[i]) + ": " + utf8(map[keys[i]]);
    }
    return out + "}";
}

std::string shortId(const std::string &id) {
    return id.substr(0, id.find('-'));
}

}  // namespace zo::demo
