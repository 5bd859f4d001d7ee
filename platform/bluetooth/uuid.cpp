// Text forms of CBUUID and NSUUID, written without the frameworks.
#include "zo/bluetooth/uuid.hpp"

#include <cstddef>

namespace zo::bt {
namespace {

// The Bluetooth Base UUID, 00000000-0000-1000-8000-00805F9B34FB.
constexpr std::array<std::uint8_t, 16> kBase = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};

// Reads `count` bytes of plain hexadecimal digits into `out`; false on any non-digit.
bool readHex(std::string_view text, std::uint8_t *out, std::size_t count) {
    if (text.size() != count * 2) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        int high = hexValue(text[2 * i]);
        int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// The RFC 4122 text form: 8-4-4-4-12 hexadecimal digits separated by hyphens.
std::optional<std::array<std::uint8_t, 16>> parseLongForm(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    if (!readHex(text.substr(0, 8), &bytes[0], 4) || !readHex(text.substr(9, 4), &bytes[4], 2) ||
        !readHex(text.substr(14, 4), &bytes[6], 2) || !readHex(text.substr(19, 4), &bytes[8], 2) ||
        !readHex(text.substr(24, 12), &bytes[10], 6)) {
        return std::nullopt;
    }
    return bytes;
}

std::string upperHex(const std::uint8_t *bytes, std::size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0f];
    }
    return out;
}

std::string longForm(const std::array<std::uint8_t, 16> &bytes) {
    return upperHex(&bytes[0], 4) + "-" + upperHex(&bytes[4], 2) + "-" + upperHex(&bytes[6], 2) +
           "-" + upperHex(&bytes[8], 2) + "-" + upperHex(&bytes[10], 6);
}

}  // namespace

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    Uuid uuid;
    if (text.size() == 4 || text.size() == 8) {
        // A short UUID fills the first four bytes of the Base UUID, right-aligned.
        uuid.bytes_ = kBase;
        std::size_t count = text.size() / 2;
        if (!readHex(text, &uuid.bytes_[4 - count], count)) {
            return std::nullopt;
        }
        uuid.width_ = static_cast<int>(count);
        return uuid;
    }
    auto bytes = parseLongForm(text);
    if (!bytes) {
        return std::nullopt;
    }
    uuid.bytes_ = *bytes;
    uuid.width_ = 16;
    return uuid;
}

std::string Uuid::string() const {
    if (width_ == 2) {
        return upperHex(&bytes_[2], 2);
    }
    if (width_ == 4) {
        return upperHex(&bytes_[0], 4);
    }
    return longForm(bytes_);
}

std::optional<Identifier> Identifier::parse(std::string_view text) {
    auto bytes = parseLongForm(text);
    if (!bytes) {
        return std::nullopt;
    }
    Identifier identifier;
    identifier.bytes_ = *bytes;
    return identifier;
}

std::string Identifier::string() const {
    return longForm(bytes_);
}

}  // namespace zo::bt
