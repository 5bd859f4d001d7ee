#include "bonjour/txt_decoding.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "bonjour/utf8_text.hpp"
#include "zo/dnssd/txt_record.hpp"

namespace zo {
namespace {

unsigned char foldAscii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Negative, zero or positive as a orders before, with or after b, ASCII letters folded.
int keyOrder(const std::string &a, const std::string &b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int difference = foldAscii(a[i]) - foldAscii(b[i]);
        if (difference != 0) {
            return difference;
        }
    }
    return (a.size() > b.size()) - (a.size() < b.size());
}

}  // namespace

TxtEntries decodeTxt(std::uint16_t length, const unsigned char *bytes) {
    TxtEntries entries;
    const std::uint16_t count = dnssd::txtRecordGetCount(length, bytes);
    if (count == 0) {
        return entries;
    }
    entries.reserve(count);
    char key[256];
    // The items of the count, in one pass rather than by index, which would walk the record
    // again for each item.
    std::size_t offset = 0;
    for (std::uint16_t index = 0; index < count; ++index) {
        std::uint8_t valueLength = 0;
        const void *value = nullptr;
        if (dnssd::txtRecordGetNextItem(length, bytes, &offset, sizeof key, key, &valueLength,
                                        &value) != dnssd::kErrNoError) {
            continue;
        }
        const std::size_t keyLength = std::strlen(key);
        // An empty string (the whole of a TXT record with no data) or an item starting with "="
        // names no key.
        if (keyLength == 0 || !isValidUtf8(key, keyLength)) {
            continue;
        }
        std::string text;
        if (value != nullptr && valueLength > 0) {
            const char *valueBytes = static_cast<const char *>(value);
            if (isValidUtf8(valueBytes, valueLength)) {
                text.assign(valueBytes, valueLength);
            } else {
                text = latin1ToUtf8(static_cast<const std::uint8_t *>(value), valueLength);
            }
        }
        entries.emplace_back(std::string(key, keyLength), std::move(text));
    }
    // Keys compare without regard to ASCII case, and of equal keys the first item is the one a
    // DNS-SD client keeps (RFC 6763, 6.4), as other clients reading the same record do. Sorting
    // item numbers rather than items keeps the record order for what follows.
    std::vector<std::size_t> byKey(entries.size());
    std::iota(byKey.begin(), byKey.end(), std::size_t{0});
    std::stable_sort(byKey.begin(), byKey.end(), [&entries](std::size_t a, std::size_t b) {
        return keyOrder(entries[a].first, entries[b].first) < 0;
    });
    std::vector<bool> repeated(entries.size(), false);
    for (std::size_t i = 1; i < byKey.size(); ++i) {
        repeated[byKey[i]] = keyOrder(entries[byKey[i - 1]].first, entries[byKey[i]].first) == 0;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (repeated[i]) {
            continue;
        }
        if (kept != i) {
            entries[kept] = std::move(entries[i]);
        }
        ++kept;
    }
    entries.resize(kept);
    return entries;
}

}  // namespace zo
