#include "core/text.hpp"

#include <cstring>

namespace zo {

godot::String engineString(const std::string &utf8) {
    return godot::String::utf8(utf8.data(), static_cast<int64_t>(utf8.size()));
}

godot::String engineString(const std::optional<std::string> &utf8) {
    return utf8 ? engineString(*utf8) : godot::String();
}

godot::String engineString(const char *utf8) {
    return utf8 != nullptr ? godot::String::utf8(utf8) : godot::String();
}

std::string platformString(const godot::String &text) {
    if (text.is_empty()) {
        return std::string();
    }
    godot::CharString bytes = text.utf8();
    return std::string(bytes.get_data(), static_cast<size_t>(bytes.length()));
}

std::string scriptText(const std::string &utf8) {
    return platformString(engineString(utf8));
}

godot::PackedByteArray engineBytes(const std::uint8_t *bytes, std::size_t size) {
    godot::PackedByteArray result;
    if (size > 0) {
        result.resize(static_cast<int64_t>(size));
        std::memcpy(result.ptrw(), bytes, size);
    }
    return result;
}

godot::PackedByteArray engineBytes(const std::vector<std::uint8_t> &bytes) {
    return engineBytes(bytes.data(), bytes.size());
}

std::vector<std::uint8_t> platformBytes(const godot::PackedByteArray &bytes) {
    const std::uint8_t *data = bytes.ptr();
    return std::vector<std::uint8_t>(data, data + bytes.size());
}

}  // namespace zo
