#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "godot_cpp/variant/char_string.hpp"

namespace godot {

// The engine's string: a sequence of Unicode code points (UTF-32 inside).
class String {
public:
    String() = default;
    // The engine reads a plain C string as Latin-1.
    String(const char *p_latin1);     // NOLINT(google-explicit-constructor)
    String(const char32_t *p_utf32);  // NOLINT(google-explicit-constructor)
    explicit String(std::u32string p_utf32) : data_(std::move(p_utf32)) {}

    // Decodes UTF-8; each invalid byte becomes U+FFFD, as the engine's parser does.
    static String utf8(const char *p_utf8, int64_t p_len = -1);
    static String num_int64(int64_t p_num);

    // Encodes as UTF-8; code points that UTF-8 cannot carry (lone surrogates, beyond U+10FFFF)
    // are written as U+FFFD.
    CharString utf8() const;
    CharString latin1() const;

    int64_t length() const { return static_cast<int64_t>(data_.size()); }
    bool is_empty() const { return data_.empty(); }
    const char32_t *ptr() const { return data_.c_str(); }
    char32_t operator[](int64_t p_index) const { return data_[static_cast<size_t>(p_index)]; }
    bool begins_with(const String &p_prefix) const;

    String operator+(const String &p_other) const { return String(data_ + p_other.data_); }
    String &operator+=(const String &p_other) {
        data_ += p_other.data_;
        return *this;
    }
    bool operator==(const String &p_other) const { return data_ == p_other.data_; }
    bool operator!=(const String &p_other) const { return data_ != p_other.data_; }
    bool operator<(const String &p_other) const { return data_ < p_other.data_; }
    bool operator==(const char *p_latin1) const { return *this == String(p_latin1); }
    bool operator!=(const char *p_latin1) const { return !(*this == p_latin1); }

    uint32_t hash() const;

private:
    std::u32string data_;
};

inline String operator+(const char *p_latin1, const String &p_string) {
    return String(p_latin1) + p_string;
}

}  // namespace godot
