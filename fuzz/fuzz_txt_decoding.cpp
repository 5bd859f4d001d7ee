// TXT records as the network may send them: any bytes, any length. The decoded entries must be
// what the record's items say (by a reader written here from the record format), in valid
// UTF-8, and nothing may be read outside the record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bonjour/txt_decoding.hpp"
#include "fuzz_support.hpp"
#include "zo/dnssd/txt_record.hpp"

namespace {

std::string latin1(const std::uint8_t *bytes, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned b = bytes[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0u | (b >> 6));
            out += static_cast<char>(0x80u | (b & 0x3Fu));
        }
    }
    return out;
}

// Whether two keys are one key: equal but for the case of ASCII letters.
bool sameKey(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        const auto lower = [](unsigned char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
        };
        if (lower(x) != lower(y)) {
            return false;
        }
    }
    return true;
}

// The record read item by item: an item that runs past the end spoils the whole record; a
// key ends at "=" and, being C text, at its first NUL; of keys equal but for ASCII case the
// first item wins; the items keep the record's order.
std::vector<std::pair<std::string, std::string>> expected(const std::uint8_t *bytes,
                                                          std::size_t length) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    while (at < length) {
        const std::size_t itemLength = bytes[at];
        if (at + 1 + itemLength > length) {
            return {};
        }
        const std::uint8_t *item = bytes + at + 1;
        std::size_t equals = 0;
        while (equals < itemLength && item[equals] != '=') {
            ++equals;
        }
        std::string key(reinterpret_cast<const char *>(item), equals);
        key = key.substr(0, key.find('\0'));
        bool seen = false;
        for (const auto &entry : out) {
            seen = seen || sameKey(entry.first, key);
        }
        if (!key.empty() && zo::fuzz::wellFormedUtf8(key) && !seen) {
            std::string value;
            if (equals < itemLength) {
                value.assign(reinterpret_cast<const char *>(item + equals + 1),
                             itemLength - equals - 1);
                if (!zo::fuzz::wellFormedUtf8(value)) {
                    value = latin1(item + equals + 1, itemLength - equals - 1);
                }
            }
            out.emplace_back(key, value);
        }
        at += 1 + itemLength;
    }
    return out;
}

void checkRecord(const std::uint8_t *bytes, std::size_t length) {
    const auto txtLength = static_cast<std::uint16_t>(length);
    const zo::TxtEntries entries = zo::decodeTxt(txtLength, bytes);
    const auto want = expected(bytes, length);
    ZO_FUZZ_CHECK(entries.size() == want.size());
    auto w = want.begin();
    for (const auto &[key, value] : entries) {
        ZO_FUZZ_CHECK(zo::fuzz::wellFormedUtf8(key) && zo::fuzz::wellFormedUtf8(value));
        ZO_FUZZ_CHECK_TEXT(key == w->first, key);
        ZO_FUZZ_CHECK_TEXT(value == w->second, key);
        ++w;
    }

    // Reading by index and reading in one pass agree, item for item.
    const std::uint16_t count = zo::dnssd::txtRecordGetCount(txtLength, bytes);
    std::size_t offset = 0;
    for (std::uint16_t index = 0; index < count; ++index) {
        char keyA[256];
        char keyB[256];
        std::uint8_t lengthA = 0;
        std::uint8_t lengthB = 0;
        const void *valueA = nullptr;
        const void *valueB = nullptr;
        const auto a = zo::dnssd::txtRecordGetItemAtIndex(txtLength, bytes, index, sizeof keyA,
                                                          keyA, &lengthA, &valueA);
        const auto b = zo::dnssd::txtRecordGetNextItem(txtLength, bytes, &offset, sizeof keyB, keyB,
                                                       &lengthB, &valueB);
        ZO_FUZZ_CHECK(a == zo::dnssd::kErrNoError && b == zo::dnssd::kErrNoError);
        ZO_FUZZ_CHECK(std::strcmp(keyA, keyB) == 0 && lengthA == lengthB && valueA == valueB);
        if (valueA != nullptr) {
            const auto *value = static_cast<const std::uint8_t *>(valueA);
            ZO_FUZZ_CHECK(value >= bytes && value + lengthA <= bytes + length);
        }
    }
    ZO_FUZZ_CHECK(offset == (count == 0 ? 0 : length));
    // Past the last item there is none (a spoiled record may still show its first items by
    // index, as dns_sd's reader does; the decoder never asks, having a count of zero).
    if (count == 0 && length > 0) {
        return;
    }
    char key[256];
    std::uint8_t valueLength = 0;
    const void *value = nullptr;
    ZO_FUZZ_CHECK(zo::dnssd::txtRecordGetItemAtIndex(txtLength, bytes, count, sizeof key, key,
                                                     &valueLength, &value) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 65535) {
        return -1;  // a TXT length is 16 bits
    }
    // The whole input, then a prefix of it in a buffer of its own size, so that a read past a
    // shorter record's end is a read past its allocation.
    checkRecord(data, size);
    if (size >= 1) {
        const std::size_t prefix = data[0] % size;
        std::vector<std::uint8_t> copy(data, data + prefix);
        checkRecord(copy.data(), copy.size());
    }
    return 0;
}
