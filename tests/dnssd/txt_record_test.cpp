#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "zo/dnssd/txt_record.hpp"

namespace zo::dnssd {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Item {
    std::string key;
    std::optional<std::string> value;  // none: no "="
    bool operator==(const Item &o) const { return key == o.key && value == o.value; }
};

// Reads every item the count promises, both by index and in one pass, which must agree.
std::vector<Item> readAll(const Bytes &record) {
    const auto length = static_cast<std::uint16_t>(record.size());
    std::vector<Item> items;
    const std::uint16_t count = txtRecordGetCount(length, record.data());
    std::size_t offset = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        char key[256];
        std::uint8_t valueLen = 0xAA;
        const void *value = &valueLen;
        EXPECT_EQ(
            txtRecordGetItemAtIndex(length, record.data(), i, sizeof key, key, &valueLen, &value),
            kErrNoError);
        char nextKey[256];
        std::uint8_t nextLen = 0xAA;
        const void *next = &nextLen;
        EXPECT_EQ(txtRecordGetNextItem(length, record.data(), &offset, sizeof nextKey, nextKey,
                                       &nextLen, &next),
                  kErrNoError);
        EXPECT_STREQ(nextKey, key);
        EXPECT_EQ(next, value);
        EXPECT_EQ(nextLen, valueLen);
        Item item{key, std::nullopt};
        if (value != nullptr) {
            item.value = std::string(static_cast<const char *>(value), valueLen);
        } else {
            EXPECT_EQ(valueLen, 0);
        }
        items.push_back(item);
    }
    if (count > 0) {
        char key[256];
        EXPECT_EQ(
            txtRecordGetNextItem(length, record.data(), &offset, sizeof key, key, nullptr, nullptr),
            kErrInvalid);
    }
    return items;
}

struct Case {
    const char *what;
    Bytes record;
    std::vector<Item> items;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.what;
}

class TxtRecordTable : public ::testing::TestWithParam<Case> {};

TEST_P(TxtRecordTable, ItemsFollowTheLengthPrefixedFormat) {
    EXPECT_EQ(readAll(GetParam().record), GetParam().items) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Records, TxtRecordTable,
    ::testing::Values(
        Case{"empty record", {}, {}}, Case{"one empty string", {0}, {{"", std::nullopt}}},
        Case{"pair", {5, 'a', '=', 'x', 'y', 'z'}, {{"a", "xyz"}}},
        Case{"no equals", {4, 'f', 'l', 'a', 'g'}, {{"flag", std::nullopt}}},
        Case{"equals with nothing", {2, 'k', '='}, {{"k", ""}}},
        Case{"key before the first equals", {5, 'k', '=', 'a', '=', 'b'}, {{"k", "a=b"}}},
        Case{"missing key", {3, '=', 'v', 'w'}, {{"", "vw"}}},
        Case{"several, case kept", {3, 'A', '=', '1', 3, 'a', '=', '2'}, {{"A", "1"}, {"a", "2"}}},
        Case{"value with NUL and high bytes",
             {4, 'v', '=', 0x00, 0xE9},
             {{"v", std::string("\0\xE9", 2)}}},
        Case{"last item runs past the end", {3, 'a', '=', '1', 9, 'b'}, {}},
        Case{"length byte alone past the end", {1, 'a', 1}, {}}),
    [](const ::testing::TestParamInfo<Case> &row) {
        std::string name;
        for (const char *c = row.param.what; *c != '\0'; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST(TxtRecord, ItemOutOfRangeOrUnreadableIsInvalid) {
    const Bytes record{3, 'a', '=', '1', 200, 'b'};
    char key[256];
    std::uint8_t valueLen = 0;
    const void *value = nullptr;
    const auto length = static_cast<std::uint16_t>(record.size());
    EXPECT_EQ(txtRecordGetItemAtIndex(length, record.data(), 0, 256, key, &valueLen, &value),
              kErrNoError);
    EXPECT_EQ(txtRecordGetItemAtIndex(length, record.data(), 1, 256, key, &valueLen, &value),
              kErrInvalid);
    EXPECT_EQ(txtRecordGetItemAtIndex(length, record.data(), 7, 256, key, &valueLen, &value),
              kErrInvalid);
    EXPECT_EQ(txtRecordGetItemAtIndex(0, nullptr, 0, 256, key, &valueLen, &value), kErrInvalid);
    EXPECT_EQ(txtRecordGetCount(4, nullptr), 0);
}

TEST(TxtRecord, KeyThatDoesNotFitTheBufferIsRefusedWithoutWriting) {
    const Bytes record{6, 'l', 'o', 'n', 'g', '=', '1'};
    char key[4] = {'x', 'x', 'x', 'x'};
    std::uint8_t valueLen = 0;
    const void *value = nullptr;
    EXPECT_EQ(txtRecordGetItemAtIndex(7, record.data(), 0, sizeof key, key, &valueLen, &value),
              kErrNoMemory);
    EXPECT_EQ(std::string(key, 4), "xxxx");
    char fits[5];
    EXPECT_EQ(txtRecordGetItemAtIndex(7, record.data(), 0, sizeof fits, fits, &valueLen, &value),
              kErrNoError);
    EXPECT_STREQ(fits, "long");
}

TEST(TxtRecord, LargestRecordOfShortestItemsReadsWithinBounds) {
    // 65535 bytes: 32767 one-byte items and a final length byte with nothing after it.
    Bytes record;
    while (record.size() + 2 <= 0xFFFF) {
        record.push_back(1);
        record.push_back('k');
    }
    record.push_back(0);
    ASSERT_EQ(record.size(), 0xFFFFu);
    EXPECT_EQ(txtRecordGetCount(0xFFFF, record.data()), 32768);
    char key[256];
    std::uint8_t valueLen = 0;
    const void *value = nullptr;
    EXPECT_EQ(txtRecordGetItemAtIndex(0xFFFF, record.data(), 32767, 256, key, &valueLen, &value),
              kErrNoError);
    EXPECT_STREQ(key, "");
    EXPECT_EQ(txtRecordGetItemAtIndex(0xFFFF, record.data(), 32766, 256, key, &valueLen, &value),
              kErrNoError);
    EXPECT_STREQ(key, "k");
}

}  // namespace
}  // namespace zo::dnssd
