#include <cstddef>
#include <cstring>

#include "zo/dnssd/txt_record.hpp"

namespace zo::dnssd {

std::uint16_t txtRecordGetCount(std::uint16_t txtLen, const void *txtRecord) {
    if (txtRecord == nullptr) {
        return 0;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(txtRecord);
    std::size_t at = 0;
    std::uint16_t count = 0;
    while (at < txtLen) {
        at += 1u + bytes[at];
        ++count;
    }
    // A length byte that points past the end makes the whole record unreadable.
    return at > txtLen ? 0 : count;
}

ErrorType txtRecordGetItemAtIndex(std::uint16_t txtLen, const void *txtRecord,
                                  std::uint16_t itemIndex, std::uint16_t keyBufLen, char *key,
                                  std::uint8_t *valueLen, const void **value) {
    if (txtRecord == nullptr) {
        return kErrInvalid;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(txtRecord);
    std::size_t at = 0;
    for (std::uint16_t skipped = 0; at < txtLen && skipped < itemIndex; ++skipped) {
        at += 1u + bytes[at];
    }
    if (at >= txtLen || at + 1u + bytes[at] > txtLen) {
        return kErrInvalid;
    }
    const std::uint8_t *item = bytes + at + 1;
    const std::size_t itemLen = bytes[at];
    std::size_t keyLen = 0;
    while (keyLen < itemLen && item[keyLen] != '=') {
        ++keyLen;
    }
    if (key == nullptr || keyLen >= keyBufLen) {
        return kErrNoMemory;
    }
    std::memcpy(key, item, keyLen);
    key[keyLen] = '\0';
    const bool hasValue = keyLen < itemLen;
    if (valueLen != nullptr) {
        *valueLen = hasValue ? static_cast<std::uint8_t>(itemLen - keyLen - 1) : 0;
    }
    if (value != nullptr) {
        *value = hasValue ? item + keyLen + 1 : nullptr;
    }
    return kErrNoError;
}

}  // namespace zo::dnssd
