#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "godot_cpp/variant/char_string.hpp"
#include "godot_cpp/variant/shared_buffer.hpp"

namespace godot {

// The engine's string: a sequence of Unicode code points (UTF-32 inside). Copies share their
// code points until one of them changes, as the engine's do.
class String {
public:
    String() = default;
    // The engine reads a plain C string as Latin-1.
    String(const char *p_latin1);  // NOLINT(google-explicit-constructor)
    // Code points the engine does not keep (surrogates, values past U+10FFFF, and NUL inside
    // the test-only std::u32string form) become U+FFFD, as the engine's UTF-32 reading does.
    String(const char32_t *p_utf32);  // NOLINT(google-explicit-constructor)
    explicit String(std::u32string p_utf32);

    // Decodes UTF-8 by the engine's rules: a leading byte-order mark is dropped, the text ends
    // at the first NUL byte even within `p_len`, and a malformed sequence becomes U+FFFD.
    static String utf8(const char *p_utf8, int64_t p_len = -1);
    static String num_int64(int64_t p_num);

    CharString utf8() const;

    int64_t length() const { return static_cast<int64_t>(count()); }
    bool is_empty() const { return data_.empty(); }
    // NUL-terminated; shared with copies, never copied.
    const char32_t *ptr() const { return data_.empty() ? U"" : data_.data(); }
    char32_t operator[](int64_t p_index) const { return ptr()[static_cast<size_t>(p_index)]; }
    bool begins_with(const String &p_prefix) const;

    String operator+(const String &p_other) const;
    String &operator+=(const String &p_other);
    bool operator==(const String &p_other) const;
    bool operator!=(const String &p_other) const { return !(*this == p_other); }
    bool operator<(const String &p_other) const;
    bool operator==(const char *p_latin1) const;
    bool operator!=(const char *p_latin1) const { return !(*this == p_latin1); }

    uint32_t hash() const;

private:
    // Code points without the terminating NUL, which the buffer holds whenever it is not empty.
    size_t count() const { return data_.empty() ? 0 : data_.size() - 1; }
    // Room for `p_count` code points and the NUL; the caller writes them all.
    char32_t *prepare(size_t p_count);

    internal::SharedBuffer<char32_t> data_;
};

inline String operator+(const char *p_latin1, const String &p_string) {
    return String(p_latin1) + p_string;
}

}  // namespace godot
