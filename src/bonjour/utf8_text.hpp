#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zo {

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past
// U+10FFFF, no cut sequence.
bool isValidUtf8(const char *bytes, std::size_t length);

// A NUL-terminated text from the platform as UTF-8, or none when it is missing or not UTF-8.
std::optional<std::string> utf8Text(const char *text);

// Each byte one character (ISO 8859-1), written as UTF-8.
std::string latin1ToUtf8(const std::uint8_t *bytes, std::size_t length);

}  // namespace zo
