#pragma once

#include <cstddef>
#include <cstdint>

#include "zo/dnssd/service.hpp"

// Reading a DNS-SD TXT record: a sequence of strings, each one length byte followed by that many
// bytes, the key running up to the first "=". These read only within `txtLen` bytes, whatever
// the bytes are, since the record comes from the network.
namespace zo::dnssd {

// TXTRecordGetCount: the number of items, or 0 when the last item runs past the end.
std::uint16_t txtRecordGetCount(std::uint16_t txtLen, const void *txtRecord);

// TXTRecordGetItemAtIndex: on success the key as NUL-terminated text in `key`, `*value` at the
// value bytes (null when the item has no "=") and `*valueLen` their count. kErrNoMemory when the
// key does not fit in `keyBufLen` bytes with its NUL, kErrInvalid when there is no such item.
ErrorType txtRecordGetItemAtIndex(std::uint16_t txtLen, const void *txtRecord,
                                  std::uint16_t itemIndex, std::uint16_t keyBufLen, char *key,
                                  std::uint8_t *valueLen, const void **value);

// The same items in one pass, for readers that take them all: `*offset` starts at 0, and each
// call reads the item there (as txtRecordGetItemAtIndex does) and moves `*offset` past it, also
// when the key does not fit. kErrInvalid once no item is left.
ErrorType txtRecordGetNextItem(std::uint16_t txtLen, const void *txtRecord, std::size_t *offset,
                               std::uint16_t keyBufLen, char *key, std::uint8_t *valueLen,
                               const void **value);

}  // namespace zo::dnssd
