#include "godot_cpp/variant/string.hpp"

#include <cstring>
#include <string>

namespace godot {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

void appendUtf8(std::string &out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

String::String(const char *p_latin1) {
    if (p_latin1 == nullptr) {
        return;
    }
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(p_latin1); *p; ++p) {
        data_.push_back(static_cast<char32_t>(*p));
    }
}

String::String(const char32_t *p_utf32) {
    if (p_utf32 != nullptr) {
        data_ = p_utf32;
    }
}

String String::utf8(const char *p_utf8, int64_t p_len) {
    String result;
    if (p_utf8 == nullptr) {
        return result;
    }
    size_t length = p_len < 0 ? std::strlen(p_utf8) : static_cast<size_t>(p_len);
    const auto *bytes = reinterpret_cast<const unsigned char *>(p_utf8);
    result.data_.reserve(length);
    size_t i = 0;
    while (i < length) {
        unsigned char lead = bytes[i];
        if (lead < 0x80) {
            result.data_.push_back(lead);
            ++i;
            continue;
        }
        size_t extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            result.data_.push_back(kReplacement);
            ++i;
            continue;
        }
        bool valid = i + extra < length;  // the whole sequence lies inside the input
        for (size_t k = 1; valid && k <= extra; ++k) {
            if (!isContinuation(bytes[i + k])) {
                valid = false;
            } else {
                c = (c << 6) | (bytes[i + k] & 0x3F);
            }
        }
        if (!valid || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            result.data_.push_back(kReplacement);
            ++i;
            continue;
        }
        result.data_.push_back(c);
        i += extra + 1;
    }
    return result;
}

String String::num_int64(int64_t p_num) {
    return String(std::to_string(p_num).c_str());
}

CharString String::utf8() const {
    std::string out;
    out.reserve(data_.size());
    for (char32_t c : data_) {
        appendUtf8(out, c);
    }
    return CharString(std::move(out));
}

CharString String::latin1() const {
    std::string out;
    out.reserve(data_.size());
    for (char32_t c : data_) {
        out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
    return CharString(std::move(out));
}

bool String::begins_with(const String &p_prefix) const {
    return data_.compare(0, p_prefix.data_.size(), p_prefix.data_) == 0;
}

uint32_t String::hash() const {
    uint32_t h = 5381;
    for (char32_t c : data_) {
        h = (h << 5) + h + static_cast<uint32_t>(c);
    }
    return h;
}

}  // namespace godot
