#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"

namespace zo {
namespace {

TEST(Text, EngineStringsBecomeUtf8AndBack) {
    const std::string text = "Polar H10 \xE2\x80\x94 caf\xC3\xA9";
    EXPECT_EQ(platformString(engineString(text)), text);
    EXPECT_EQ(platformString(godot::String()), "");
    EXPECT_TRUE(engineString(std::optional<std::string>()).is_empty());
    EXPECT_TRUE(engineString(static_cast<const char *>(nullptr)).is_empty());
}

TEST(Text, BytesKeepTheirLengthAndValues) {
    std::vector<std::uint8_t> big(1 << 20, 0xAB);
    big[0] = 0;
    godot::PackedByteArray engine = engineBytes(big);
    EXPECT_EQ(engine.size(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(platformBytes(engine), big);
    EXPECT_TRUE(platformBytes(godot::PackedByteArray()).empty());
}

}  // namespace
}  // namespace zo
