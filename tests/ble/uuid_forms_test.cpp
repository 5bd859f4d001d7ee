#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ble/uuid_forms.hpp"

namespace zo {
namespace {

const char *const kHeartRate = "0000180d-0000-1000-8000-00805f9b34fb";

struct NormalizeCase {
    std::string input;
    const char *expected;  // nullptr: no UUID
};

TEST(NormalizeUuid, AcceptsTheThreeFormsInAnyCaseWithBlanksAround) {
    const NormalizeCase cases[] = {
        {" 180D\t", kHeartRate},
        {"180d", kHeartRate},
        {"0000180D", kHeartRate},
        {"0000180D-0000-1000-8000-00805F9B34FB", kHeartRate},
        {"\t \t180d  ", kHeartRate},
        // Unicode space separators count as blanks too (no-break, ideographic, thin).
        {"\xC2\xA0"
         "180D\xE3\x80\x80",
         kHeartRate},
        {"\xE2\x80\x89"
         "180D\xE2\x80\xAF",
         kHeartRate},
        {"12345678", "12345678-0000-1000-8000-00805f9b34fb"},
        {"ABCDEF01", "abcdef01-0000-1000-8000-00805f9b34fb"},
        {"6E40FEC1-B5A3-F393-E0A9-E50E24DCCA9E", "6e40fec1-b5a3-f393-e0a9-e50e24dcca9e"},
        {"6e40fec1-b5a3-f393-e0a9-e50e24dcca9e", "6e40fec1-b5a3-f393-e0a9-e50e24dcca9e"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalizeUuid(c.input), std::optional<std::string>(c.expected));
    }
}

TEST(NormalizeUuid, RefusesEverythingElse) {
    const std::string refused[] = {
        "",
        "   ",
        "180G",
        "0x180D",
        "180",
        "180D0",
        "1234567",
        "123456789",
        "18 0D",
        "180D\n",
        "\r180D",
        "180D\v",
        "{0000180D-0000-1000-8000-00805F9B34FB}",
        // 36 characters with a hyphen out of place, or a non-hex digit.
        "0000180D0-000-1000-8000-00805F9B34FB",
        "0000180D-0000-1000-8000-00805F9B34FG",
        "0000180D-0000-1000-8000+00805F9B34FB",
        "000000000000000000000000000000000000",
        // Full-width digits and letters are not hex digits.
        "\xEF\xBC\x91\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\xA4",
        std::string("18\0"
                    "0D",
                    5),
    };
    for (const auto &text : refused) {
        SCOPED_TRACE(text);
        EXPECT_EQ(normalizeUuid(text), std::nullopt);
    }
}

TEST(NormalizeUuid, KnownServicesAreWellFormed) {
    ASSERT_EQ(std::size(kKnownServices), 5u);
    EXPECT_EQ(normalizeUuid(kKnownServices[3]), std::optional<std::string>(kHeartRate));
    EXPECT_EQ(normalizeUuid(kKnownServices[4]),
              std::optional<std::string>("6e40fec1-b5a3-f393-e0a9-e50e24dcca9e"));
}

TEST(IsLowerHex, OnlyNonEmptyLowerCaseDigits) {
    EXPECT_TRUE(isLowerHex("0123456789abcdef"));
    EXPECT_TRUE(isLowerHex("0"));
    for (const char *text : {"", "A", "0F", "g", "-", " ", "12 3"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(isLowerHex(text));
    }
}

TEST(UuidText, EveryWidthReadsOnTheBaseUuid) {
    struct Case {
        const char *platform;
        const char *text;
    };
    const Case cases[] = {
        {"180D", kHeartRate},
        {"0000180D-0000-1000-8000-00805F9B34FB", kHeartRate},
        {"12345678", "12345678-0000-1000-8000-00805f9b34fb"},
        {"6E40FEC1-B5A3-F393-E0A9-E50E24DCCA9E", "6e40fec1-b5a3-f393-e0a9-e50e24dcca9e"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.platform);
        auto uuid = bt::Uuid::fromString(c.platform);
        ASSERT_TRUE(uuid);
        EXPECT_EQ(uuidText(*uuid), c.text);
    }
}

TEST(FilterUuid, ShortWhenOnTheBaseWithUpperBitsZeroElseLong) {
    struct Case {
        const char *text;
        int width;
        const char *platform;
    };
    const Case cases[] = {
        {kHeartRate, 2, "180D"},
        {"0000abcd-0000-1000-8000-00805f9b34fb", 2, "ABCD"},
        {"12345678-0000-1000-8000-00805f9b34fb", 16, "12345678-0000-1000-8000-00805F9B34FB"},
        {"0001180d-0000-1000-8000-00805f9b34fb", 16, "0001180D-0000-1000-8000-00805F9B34FB"},
        {"0000180d-0000-1000-8000-00805f9b34fc", 16, "0000180D-0000-1000-8000-00805F9B34FC"},
        {"6e40fec1-b5a3-f393-e0a9-e50e24dcca9e", 16, "6E40FEC1-B5A3-F393-E0A9-E50E24DCCA9E"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto uuid = filterUuid(c.text);
        ASSERT_TRUE(uuid);
        EXPECT_EQ(uuid->width(), c.width);
        EXPECT_EQ(uuid->string(), c.platform);
    }
    // Normalised short inputs take the same road.
    EXPECT_EQ(filterUuid(*normalizeUuid("0000180D"))->width(), 2);
    EXPECT_EQ(filterUuid(*normalizeUuid("12345678"))->width(), 16);
    EXPECT_EQ(filterUuid("not a uuid"), std::nullopt);
}

}  // namespace
}  // namespace zo
