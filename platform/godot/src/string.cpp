#include "godot_cpp/variant/string.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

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

char32_t *String::prepare(size_t p_count) {
    if (p_count == 0) {
        data_.clear();
        return nullptr;
    }
    data_.resize(p_count + 1);
    char32_t *out = data_.data_mut();
    out[p_count] = 0;
    return out;
}

String::String(const char *p_latin1) {
    if (p_latin1 == nullptr) {
        return;
    }
    const size_t count = std::strlen(p_latin1);
    char32_t *out = prepare(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(p_latin1[i]);
    }
}

String::String(const char32_t *p_utf32) {
    if (p_utf32 == nullptr) {
        return;
    }
    const size_t count = std::char_traits<char32_t>::length(p_utf32);
    if (count > 0) {
        std::copy_n(p_utf32, count, prepare(count));
    }
}

String::String(std::u32string p_utf32) {
    if (!p_utf32.empty()) {
        std::copy_n(p_utf32.data(), p_utf32.size(), prepare(p_utf32.size()));
    }
}

String String::utf8(const char *p_utf8, int64_t p_len) {
    String result;
    if (p_utf8 == nullptr) {
        return result;
    }
    size_t length = p_len < 0 ? std::strlen(p_utf8) : static_cast<size_t>(p_len);
    const auto *bytes = reinterpret_cast<const unsigned char *>(p_utf8);
    // Never more code points than bytes; the buffer is trimmed to the decoded count after.
    char32_t *out = result.prepare(length);
    size_t count = 0;
    size_t i = 0;
    while (i < length) {
        unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out[count++] = lead;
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
            out[count++] = kReplacement;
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
            out[count++] = kReplacement;
            ++i;
            continue;
        }
        out[count++] = c;
        i += extra + 1;
    }
    if (count < length) {
        result.prepare(count);  // shrinking keeps the decoded code points
    }
    return result;
}

String String::num_int64(int64_t p_num) {
    return String(std::to_string(p_num).c_str());
}

CharString String::utf8() const {
    std::string out;
    out.reserve(count());
    const char32_t *code_points = ptr();
    for (size_t i = 0; i < count(); ++i) {
        appendUtf8(out, code_points[i]);
    }
    return CharString(std::move(out));
}

CharString String::latin1() const {
    std::string out;
    out.reserve(count());
    const char32_t *code_points = ptr();
    for (size_t i = 0; i < count(); ++i) {
        out.push_back(code_points[i] < 0x100 ? static_cast<char>(code_points[i]) : '?');
    }
    return CharString(std::move(out));
}

bool String::begins_with(const String &p_prefix) const {
    return p_prefix.count() <= count() &&
           std::equal(p_prefix.ptr(), p_prefix.ptr() + p_prefix.count(), ptr());
}

String String::operator+(const String &p_other) const {
    if (p_other.is_empty()) {
        return *this;
    }
    if (is_empty()) {
        return p_other;
    }
    String result;
    char32_t *out = result.prepare(count() + p_other.count());
    std::copy_n(p_other.ptr(), p_other.count(), std::copy_n(ptr(), count(), out));
    return result;
}

String &String::operator+=(const String &p_other) {
    if (p_other.is_empty()) {
        return *this;
    }
    if (is_empty()) {
        data_ = p_other.data_;
        return *this;
    }
    const String tail(p_other);  // the same buffer when appending a string to itself
    const size_t head = count();
    char32_t *out = prepare(head + tail.count());
    std::copy_n(tail.ptr(), tail.count(), out + head);
    return *this;
}

bool String::operator==(const String &p_other) const {
    return data_.data() == p_other.data_.data() ||
           (count() == p_other.count() && std::equal(ptr(), ptr() + count(), p_other.ptr()));
}

bool String::operator<(const String &p_other) const {
    return std::lexicographical_compare(ptr(), ptr() + count(), p_other.ptr(),
                                        p_other.ptr() + p_other.count());
}

bool String::operator==(const char *p_latin1) const {
    const char *text = p_latin1 != nullptr ? p_latin1 : "";
    const char32_t *code_points = ptr();
    size_t i = 0;
    for (; i < count(); ++i) {
        if (text[i] == 0 || code_points[i] != static_cast<unsigned char>(text[i])) {
            return false;
        }
    }
    return text[i] == 0;
}

uint32_t String::hash() const {
    uint32_t h = 5381;
    const char32_t *code_points = ptr();
    for (size_t i = 0; i < count(); ++i) {
        h = (h << 5) + h + static_cast<uint32_t>(code_points[i]);
    }
    return h;
}

}  // namespace godot
