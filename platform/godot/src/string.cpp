#include "godot_cpp/variant/string.hpp"

#include "zo/system/utf8.hpp"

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

// One step of the engine's UTF-8 reading: a code point, or U+FFFD for a malformed sequence,
// and how many bytes it took. A malformed sequence gives up one replacement for its lead byte
// alone, except for a three- or four-byte sequence that is well formed up to a bad byte (not
// up to its end): that prefix becomes one replacement.
struct Decoded {
    char32_t code_point;
    size_t size;
};

Decoded decodeUtf8(const unsigned char *p, size_t available) {
    const unsigned char lead = p[0];
    // Bytes past the end read as 0, which is never a continuation byte.
    const auto at = [&](size_t k) -> unsigned char { return k < available ? p[k] : 0; };
    if (lead < 0x80) {
        return {lead, 1};
    }
    if ((lead & 0xE0) == 0xC0) {
        const unsigned char c2 = at(1);
        const char32_t c = (char32_t(lead & 0x1F) << 6) | (c2 & 0x3F);
        if (isContinuation(c2) && c >= 0x80) {
            return {c, 2};
        }
        return {kReplacement, 1};
    }
    if ((lead & 0xF0) == 0xE0) {
        // The second byte's range excludes overlong forms (E0) and surrogates (ED).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        const unsigned char c2 = at(1);
        const unsigned char c3 = at(2);
        const bool c2_valid = c2 >= low && c2 <= high;
        if (c2_valid && isContinuation(c3)) {
            return {(char32_t(lead & 0x0F) << 12) | (char32_t(c2 & 0x3F) << 6) | (c3 & 0x3F), 3};
        }
        return {kReplacement, c2_valid && c3 != 0 ? size_t{2} : size_t{1}};
    }
    if ((lead & 0xF8) == 0xF0) {
        // The second byte's range excludes overlong forms (F0) and code points past U+10FFFF
        // (F4); leads F5 to F7 pass it and fail on the code point.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        const unsigned char c2 = at(1);
        const unsigned char c3 = at(2);
        const unsigned char c4 = at(3);
        const bool c2_valid = c2 >= low && c2 <= high;
        if (c2_valid && isContinuation(c3) && isContinuation(c4)) {
            const char32_t c = (char32_t(lead & 0x07) << 18) | (char32_t(c2 & 0x3F) << 12) |
                               (char32_t(c3 & 0x3F) << 6) | (c4 & 0x3F);
            return {c <= 0x10FFFF ? c : kReplacement, c <= 0x10FFFF ? size_t{4} : size_t{1}};
        }
        size_t size = 1;
        if (c2_valid && c3 != 0) {
            if (!isContinuation(c3)) {
                size = 2;
            } else if (c4 != 0) {
                size = 3;
            }
        }
        return {kReplacement, size};
    }
    return {kReplacement, 1};
}

// What the engine keeps of a code point handed to it as UTF-32: NUL, surrogates and values
// past U+10FFFF become U+FFFD.
char32_t scalar(char32_t c) {
    return c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? kReplacement : c;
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
        std::transform(p_utf32, p_utf32 + count, prepare(count), scalar);
    }
}

String::String(std::u32string p_utf32) {
    if (!p_utf32.empty()) {
        std::transform(p_utf32.begin(), p_utf32.end(), prepare(p_utf32.size()), scalar);
    }
}

String String::utf8(const char *p_utf8, int64_t p_len) {
    String result;
    if (p_utf8 == nullptr) {
        return result;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(p_utf8);
    // A leading byte-order mark is dropped, when the length leaves room for one (or is unknown).
    if ((p_len < 0 || p_len >= 3) && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        p_len = p_len < 0 ? p_len : p_len - 3;
    }
    const size_t length =
        p_len < 0 ? std::strlen(reinterpret_cast<const char *>(bytes)) : static_cast<size_t>(p_len);
    // Never more code points than bytes; the buffer is trimmed to the decoded count after.
    char32_t *out = result.prepare(length);
    size_t count = 0;
    // The text ends at the first NUL byte, whatever the length says.
    for (size_t i = 0; i < length && bytes[i] != 0;) {
        const Decoded decoded = decodeUtf8(bytes + i, length - i);
        out[count++] = decoded.code_point;
        i += decoded.size;
    }
    result.prepare(count);  // shrinking keeps the decoded code points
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
        // A String holds Unicode scalar values only (see scalar() and decodeUtf8()).
        zo::sys::appendUtf8(out, code_points[i]);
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
