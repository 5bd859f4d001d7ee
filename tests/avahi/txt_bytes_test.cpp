#include <gtest/gtest.h>

#include <avahi-common/strlst.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zo/dnssd/avahi/txt_bytes.hpp"
#include "zo/dnssd/txt_record.hpp"

namespace zo::dnssd::avahi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A string list as Avahi builds one from the wire.
class StringList {
public:
    explicit StringList(const Bytes &wire) {
        if (!wire.empty()) {
            EXPECT_EQ(avahi_string_list_parse(wire.data(), wire.size(), &_list), 0);
        }
    }
    StringList(std::initializer_list<std::string> strings) {
        for (const std::string &s : strings) {
            _list = avahi_string_list_add_arbitrary(
                _list, reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
        }
    }
    ~StringList() { avahi_string_list_free(_list); }
    StringList(const StringList &) = delete;
    StringList &operator=(const StringList &) = delete;
    AvahiStringList *get() const { return _list; }

private:
    AvahiStringList *_list = nullptr;
};

Bytes wire(std::initializer_list<std::string> strings) {
    Bytes bytes;
    for (const std::string &s : strings) {
        bytes.push_back(static_cast<std::uint8_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    return bytes;
}

TEST(AvahiTxtBytes, GivesBackTheWireFormInTheRecordsOrder) {
    const std::initializer_list<std::string> records[] = {
        {},
        {"a=1"},
        {"path=/zo", "flag", "empty=", "latin=\xE9", "path=/again"},
        {std::string(255, 'x'), "k=v"},
    };
    for (const auto &strings : records) {
        const Bytes expected = wire(strings);
        // Both ways Avahi fills a list: parsed from the wire, and added to one string at a time.
        EXPECT_EQ(txtBytes(StringList(expected).get()), expected);
        EXPECT_EQ(txtBytes(StringList(strings).get()), expected);
    }
    // Parsing drops empty strings; a list given one keeps it as an empty item.
    EXPECT_EQ(txtBytes(StringList{""}.get()), Bytes{0});
}

TEST(AvahiTxtBytes, LeavesOutWhatTheWireFormCannotCarry) {
    StringList tooLong{"a=1", std::string(256, 'y'), "b=2"};
    EXPECT_EQ(txtBytes(tooLong.get()), wire({"a=1", "b=2"}));

    // 300 strings of 255 bytes: 256 of them would pass 65535 bytes.
    AvahiStringList *many = nullptr;
    const std::string item(255, 'z');
    for (int i = 0; i < 300; ++i) {
        many = avahi_string_list_add(many, item.c_str());
    }
    const Bytes bytes = txtBytes(many);
    avahi_string_list_free(many);
    EXPECT_EQ(bytes.size(), 255u * 256u);
    EXPECT_EQ(txtRecordGetCount(static_cast<std::uint16_t>(bytes.size()), bytes.data()), 255);
}

struct Item {
    std::string key;
    std::optional<std::string> value;
};

TEST(AvahiTxtBytes, ReadBackByTheTxtReaderAsKeysAndValues) {
    StringList strings{"path=/zo", "flag", "empty=", "greeting=h\xC3\xA9llo", "latin=\xE9"};
    const Bytes bytes = txtBytes(strings.get());
    const auto length = static_cast<std::uint16_t>(bytes.size());
    const Item expected[] = {{"path", "/zo"},
                             {"flag", std::nullopt},
                             {"empty", ""},
                             {"greeting", "h\xC3\xA9llo"},
                             {"latin", "\xE9"}};
    ASSERT_EQ(txtRecordGetCount(length, bytes.data()), std::size(expected));
    for (std::uint16_t i = 0; i < std::size(expected); ++i) {
        char key[256];
        std::uint8_t valueLength = 0;
        const void *value = nullptr;
        ASSERT_EQ(
            txtRecordGetItemAtIndex(length, bytes.data(), i, sizeof key, key, &valueLength, &value),
            kErrNoError);
        EXPECT_EQ(key, expected[i].key);
        if (expected[i].value) {
            ASSERT_NE(value, nullptr) << key;
            EXPECT_EQ(std::string(static_cast<const char *>(value), valueLength),
                      *expected[i].value);
        } else {
            EXPECT_EQ(value, nullptr) << key;
        }
    }
}

}  // namespace
}  // namespace zo::dnssd::avahi
