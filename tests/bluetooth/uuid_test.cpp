#include <gtest/gtest.h>

#include <string>

#include "zo/bluetooth/uuid.hpp"

namespace zo::bt {
namespace {

struct UuidCase {
    const char *text;
    const char *printed;  // nullptr: refused
    int width;
};

TEST(Uuid, ParsesTheThreeWidthsAndPrintsThemUpperCase) {
    const UuidCase cases[] = {
        {"180d", "180D", 2},
        {"180D", "180D", 2},
        {"0000180d", "0000180D", 4},
        {"12345678", "12345678", 4},
        {"6e40fec1-b5a3-f393-e0a9-e50e24dcca9e", "6E40FEC1-B5A3-F393-E0A9-E50E24DCCA9E", 16},
        {"0000180D-0000-1000-8000-00805F9B34FB", "0000180D-0000-1000-8000-00805F9B34FB", 16},
        {"", nullptr, 0},
        {"180", nullptr, 0},
        {"180G", nullptr, 0},
        {"0x18", nullptr, 0},
        {" 180D", nullptr, 0},
        {"180D ", nullptr, 0},
        {"-180", nullptr, 0},
        {"1234567", nullptr, 0},
        {"{6e40fec1-b5a3-f393-e0a9-e50e24dcca9e}", nullptr, 0},
        {"6e40fec1b-5a3-f393-e0a9-e50e24dcca9e", nullptr, 0},
        {"6e40fec1-b5a3-f393-e0a9-e50e24dcca9g", nullptr, 0},
        {"6e40fec1-b5a3-f393-e0a9+e50e24dcca9e", nullptr, 0},
        {"6e40fec1-b5a3-f393-e0a9-e50e24dcca9", nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto uuid = Uuid::fromString(c.text);
        if (c.printed == nullptr) {
            EXPECT_FALSE(uuid.has_value());
            continue;
        }
        ASSERT_TRUE(uuid.has_value());
        EXPECT_EQ(uuid->string(), c.printed);
        EXPECT_EQ(uuid->width(), c.width);
    }
}

TEST(Uuid, ShortFormsSitOnTheBaseUuid) {
    auto shortForm = Uuid::fromString("180d");
    auto mid = Uuid::fromString("0000180D");
    auto longForm = Uuid::fromString("0000180d-0000-1000-8000-00805f9b34fb");
    ASSERT_TRUE(shortForm && mid && longForm);
    EXPECT_EQ(*shortForm, *longForm);
    EXPECT_EQ(*mid, *longForm);
    EXPECT_NE(*shortForm, *Uuid::fromString("180e"));
    EXPECT_NE(*shortForm, *Uuid::fromString("0000180d-0000-1000-8000-00805f9b34fc"));
    const std::array<std::uint8_t, 16> expected = {0x00, 0x00, 0x18, 0x0d, 0x00, 0x00, 0x10, 0x00,
                                                   0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb};
    EXPECT_EQ(shortForm->bytes(), expected);
}

TEST(Identifier, AcceptsEitherCaseInTheStrictForm) {
    auto lower = Identifier::parse("a1b2c3d4-0000-4000-8000-00000000abcd");
    auto upper = Identifier::parse("A1B2C3D4-0000-4000-8000-00000000ABCD");
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(*lower, *upper);
    EXPECT_EQ(lower->string(), "A1B2C3D4-0000-4000-8000-00000000ABCD");
    EXPECT_NE(*lower, *Identifier::parse("A1B2C3D4-0000-4000-8000-00000000ABCE"));

    for (const char *bad :
         {"", "180D", "0000180D", "A1B2C3D4000040008000000000000ABCD",
          "{A1B2C3D4-0000-4000-8000-00000000ABCD}", " A1B2C3D4-0000-4000-8000-00000000ABCD",
          "A1B2C3D4-0000-4000-8000-00000000ABC", "A1B2C3D-40000-4000-8000-00000000ABCD",
          "A1B2C3D4-0000-4000-8000-00000000ABCZ"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Identifier::parse(bad).has_value());
    }
}

}  // namespace
}  // namespace zo::bt
