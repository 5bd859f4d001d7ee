#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "godot_cpp/variant/array.hpp"
#include "godot_cpp/variant/dictionary.hpp"
#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/variant.hpp"

// Turning the engine values that signals carry into the demo's readable texts.
namespace zo::demo {

std::string utf8(const godot::String &text);
std::string utf8(const godot::Variant &text);  // a String argument of a signal
std::vector<std::uint8_t> bytesOf(const godot::PackedByteArray &bytes);

// A UUID text on the Bluetooth base written as its 16-bit short form ("2a37"); any other text
// unchanged.
std::string shortUuid(const std::string &uuid);
// "0a 1b 2c", at most `limit` bytes and then "…".
std::string hex(const std::vector<std::uint8_t> &bytes, std::size_t limit = 16);
// A Dictionary of String to String as "{key: value, …}".
std::string textMap(const godot::Dictionary &map);
// A peripheral id shortened to its first group, for lines that also give the name.
std::string shortId(const std::string &id);

}  // namespace zo::demo
