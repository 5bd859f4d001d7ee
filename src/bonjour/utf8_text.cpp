#include "bonjour/utf8_text.hpp"

#include <cstring>

namespace zo {

bool isValidUtf8(const char *bytes, std::size_t length) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        // The range the second byte must fall in rules out overlongs, surrogates and values
        // past U+10FFFF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            return false;
        }
        if (length - i <= extra) {
            return false;
        }
        if (s[i + 1] < low || s[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> utf8Text(const char *text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::size_t length = std::strlen(text);
    if (!isValidUtf8(text, length)) {
        return std::nullopt;
    }
    return std::string(text, length);
}

std::string latin1ToUtf8(const std::uint8_t *bytes, std::size_t length) {
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

}  // namespace zo
