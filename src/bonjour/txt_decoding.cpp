#include "bonjour/txt_decoding.hpp"

#include <algorithm>
#include <cstring>

#include "bonjour/utf8_text.hpp"
#include "zo/dnssd/txt_record.hpp"

namespace zo {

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
    // Equal keys stay in record order, so the last of each run is the later item.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) {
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
