#include "zo/dnssd/txt_record.hpp"

#include <cstring>

namespace zo::dnssd {
namespace {

// Reads the item whose length byte is at `at`; the caller has checked that it lies within.
ErrorType readItem(const std::uint8_t *item, std::uint16_t keyBufLen, char *key,
                   std::uint8_t *valueLen, const void **value) {
    const std::size_t itemLen = item[0];
    const std::uint8_t *text = item + 1;
    std::size_t keyLen = 0;
    while (keyLen < itemLen && text[keyLen] != '=') {
        ++keyLen;
    }
    if (key == nullptr || keyLen >= keyBufLen) {
        return kErrNoMemory;
    }
    std::memcpy(key, text, keyLen);
    key[keyLen] = '\0';
    const bool hasValue = keyLen < itemLen;
    if (valueLen != nullptr) {
        *valueLen = hasValue ? static_cast<std::uint8_t>(itemLen - keyLen - 1) : 0;
    }
    if (value != nullptr) {
        *value = hasValue ? text + keyLen + 1 : nullptr;
    }
    return kErrNoError;
}

bool itemFits(const std::uint8_t *bytes, std::uint16_t txtLen, std::size_t at) {
    return at < txtLen && at + 1u + bytes[at] <= txtLen;
}

}  // namespace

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
    if (!itemFits(bytes, txtLen, at)) {
        return kErrInvalid;
    }
    return readItem(bytes + at, keyBufLen, key, valueLen, value);
}

ErrorType txtRecordGetNextItem(std::uint16_t txtLen, const void *txtRecord, std::size_t *offset,
                               std::uint16_t keyBufLen, char *key, std::uint8_t *valueLen,
                               const void **value) {
    if (txtRecord == nullptr || offset == nullptr) {
        return kErrInvalid;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(txtRecord);
    const std::size_t at = *offset;
    if (!itemFits(bytes, txtLen, at)) {
        return kErrInvalid;
    }
    *offset = at + 1u + bytes[at];
    return readItem(bytes + at, keyBufLen, key, valueLen, value);
}

}  // namespace zo::dnssd
