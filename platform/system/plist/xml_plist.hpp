#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zo::sys {

// The largest property-list file the readers take; a bundle's Info.plist is a few kilobytes.
inline constexpr std::size_t kMaxPropertyListBytes = 16u << 20;

// The top-level dictionary of an XML property list, its keys with their values as text
// (strings as their text, true and false as "true" and "false", other scalars as written,
// arrays and dictionaries as the empty text). None for anything that is not a well-formed
// XML property list with a dictionary at its top.
std::optional<std::map<std::string, std::string>> parseXmlPropertyList(std::string_view document);

// The bytes of a regular file of at most kMaxPropertyListBytes, or none.
std::optional<std::string> readPropertyListBytes(const std::string &path);

// Reads a property-list file (at most kMaxPropertyListBytes) and parses its XML form; binary
// property lists and unreadable files give none.
std::optional<std::map<std::string, std::string>> readXmlPropertyListFile(const std::string &path);

}  // namespace zo::sys
