// The stand-in must behave like the engine where the library relies on it.
#include <gtest/gtest.h>

#include <string>

#include "godot_cpp/variant/dictionary.hpp"
#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/variant.hpp"

namespace {

using godot::String;
using godot::Variant;

std::string bytes(const String &s) {
    return std::string(s.utf8().get_data(), static_cast<size_t>(s.utf8().length()));
}

TEST(StandinString, Utf8RoundTripAndReplacement) {
    const char kText[] = "caf\xC3\xA9 \xE2\x9D\xA4 \xF0\x9F\x9A\xB4";
    String s = String::utf8(kText);
    EXPECT_EQ(s.length(), 8);
    EXPECT_EQ(bytes(s), kText);

    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"\xE9", "\xEF\xBF\xBD"},                                  // a lone Latin-1 byte
        {"a\xC3", "a\xEF\xBF\xBD"},                                // truncated sequence at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {std::string("a\0b", 3), std::string("a\0b", 3)},          // explicit length keeps NUL
    };
    for (const Case &c : cases) {
        String decoded = String::utf8(c.input.data(), static_cast<int64_t>(c.input.size()));
        EXPECT_EQ(bytes(decoded), c.expected) << c.input;
    }
}

TEST(StandinString, LoneSurrogateEncodesAsReplacement) {
    char32_t raw[] = {U'a', 0xD800, U'b', 0};
    EXPECT_EQ(bytes(String(raw)),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(StandinDictionary, KeepsInsertionOrderAndSharesContents) {
    godot::Dictionary d;
    d["zeta"] = 1;
    d["alpha"] = 2;
    d["zeta"] = 3;
    godot::Dictionary copy = d;
    copy["mid"] = 4;
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(String(d.keys()[0]), String("zeta"));
    EXPECT_EQ(String(d.keys()[1]), String("alpha"));
    EXPECT_EQ(String(d.keys()[2]), String("mid"));
    EXPECT_EQ(int64_t(d["zeta"]), 3);
}

TEST(StandinVariant, IntegersAreSixtyFourBit) {
    Variant v(static_cast<int32_t>(-5));
    EXPECT_EQ(v.get_type(), Variant::INT);
    EXPECT_EQ(int64_t(v), -5);
    EXPECT_TRUE(Variant::can_convert(Variant::INT, Variant::FLOAT));
    EXPECT_FALSE(Variant::can_convert(Variant::STRING, Variant::INT));
    EXPECT_FALSE(Variant::can_convert(Variant::NIL, Variant::STRING));
}

}  // namespace
