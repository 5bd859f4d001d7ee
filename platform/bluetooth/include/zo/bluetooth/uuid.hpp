#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zo::bt {

// The value of one hexadecimal digit in either letter case; -1 for any other character.
int hexValue(char c);

// A service or characteristic UUID (CBUUID): 16, 32 or 128 bits wide. Short UUIDs sit on the
// Bluetooth Base UUID, so 180D and 0000180D-0000-1000-8000-00805F9B34FB are equal.
class Uuid {
public:
    // UUIDWithString: 4 or 8 hexadecimal digits, or the 36-character form, in either letter
    // case; anything else gives none.
    static std::optional<Uuid> fromString(std::string_view text);

    // UUIDString: 4 upper-case digits for a 16-bit UUID, 8 for a 32-bit one, else the
    // upper-case 36-character form.
    std::string string() const;

    // 2, 4 or 16.
    int width() const { return width_; }
    const std::array<std::uint8_t, 16> &bytes() const { return bytes_; }

    friend bool operator==(const Uuid &a, const Uuid &b) { return a.bytes_ == b.bytes_; }
    friend bool operator!=(const Uuid &a, const Uuid &b) { return !(a == b); }

private:
    std::array<std::uint8_t, 16> bytes_{};
    int width_ = 16;
};

// A peripheral identifier (NSUUID): always 128 bits.
class Identifier {
public:
    // initWithUUIDString: hexadecimal digits in groups of 8-4-4-4-12 separated by hyphens, in
    // either letter case; anything else gives none.
    static std::optional<Identifier> parse(std::string_view text);

    // UUIDString: the upper-case 36-character form.
    std::string string() const;

    const std::array<std::uint8_t, 16> &bytes() const { return bytes_; }

    friend bool operator==(const Identifier &a, const Identifier &b) {
        return a.bytes_ == b.bytes_;
    }
    friend bool operator!=(const Identifier &a, const Identifier &b) { return !(a == b); }

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace zo::bt
