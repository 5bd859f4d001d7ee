#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "godot_cpp/variant/string.hpp"

// A broken promise of the code under test: say which and stop, so that libFuzzer keeps the
// input that broke it.
#define ZO_FUZZ_CHECK(condition)                                                         \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

#define ZO_FUZZ_CHECK_TEXT(condition, text)                                                  \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "%s:%d: broken: %s [%s]\n", __FILE__, __LINE__, #condition, \
                         std::string(text).c_str());                                         \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)

namespace zo::fuzz {

// Well-formed UTF-8 by the table of RFC 3629, written apart from the library's own check so
// that the two can be held against each other.
inline bool wellFormedUtf8(const std::string &text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        const unsigned c = at(i);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            point = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            point = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            point = c & 0x07u;
        } else {
            return false;
        }
        if (i + length > n) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((at(i + k) & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (at(i + k) & 0x3Fu);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

inline std::string utf8(const godot::String &text) {
    godot::CharString bytes = text.utf8();
    return std::string(bytes.get_data(), static_cast<std::size_t>(bytes.length()));
}

// Whether the engine String holds U+FFFD, which the engine puts where it met bytes that were
// not UTF-8. Fuzzers that use this keep U+FFFD out of their own inputs.
inline bool hasReplacement(const godot::String &text) {
    for (int64_t i = 0; i < text.length(); ++i) {
        if (text[i] == 0xFFFD) {
            return true;
        }
    }
    return false;
}

// Drops every encoded U+FFFD from network bytes, so that any U+FFFD seen later was made by a
// conversion of text that was not UTF-8.
inline std::string withoutReplacement(std::string text) {
    const std::string mark = "\xEF\xBF\xBD";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
        text.erase(at, mark.size());
    }
    return text;
}

}  // namespace zo::fuzz
