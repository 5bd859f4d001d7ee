#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/string.hpp"

// Conversions between engine values and platform values (UTF-8 text, byte buffers).
namespace zo {

// Platform text to an engine String, decoded from UTF-8; missing text gives the empty String.
godot::String engineString(const std::string &utf8);
godot::String engineString(const std::optional<std::string> &utf8);
godot::String engineString(const char *utf8);

// An engine String as UTF-8 platform text; never missing (empty input gives empty text).
std::string platformString(const godot::String &text);

// Platform text as a script reads it, for quoting it inside a longer text: the engine's reading
// of a signal's own argument (a leading byte-order mark dropped, say) gives the same characters.
std::string scriptText(const std::string &utf8);

godot::PackedByteArray engineBytes(const std::vector<std::uint8_t> &bytes);
godot::PackedByteArray engineBytes(const std::uint8_t *bytes, std::size_t size);
std::vector<std::uint8_t> platformBytes(const godot::PackedByteArray &bytes);

}  // namespace zo
