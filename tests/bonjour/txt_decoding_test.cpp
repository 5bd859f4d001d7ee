#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "bonjour/txt_decoding.hpp"
#include "bonjour/utf8_text.hpp"

namespace zo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes items(std::initializer_list<std::string> list) {
    Bytes out;
    for (const std::string &item : list) {
        out.push_back(static_cast<std::uint8_t>(item.size()));
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

TxtEntries decode(const Bytes &record) {
    return decodeTxt(static_cast<std::uint16_t>(record.size()), record.data());
}

struct Case {
    const char *what;
    Bytes record;
    TxtEntries entries;
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.what;
}

class TxtDecodingTable : public ::testing::TestWithParam<Case> {};

TEST_P(TxtDecodingTable, Decodes) {
    EXPECT_EQ(decode(GetParam().record), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Items, TxtDecodingTable,
    ::testing::Values(
        Case{"pair", items({"model=KICKR"}), {{"model", "KICKR"}}},
        Case{"no equals", items({"secure"}), {{"secure", ""}}},
        Case{"equals with nothing", items({"path="}), {{"path", ""}}},
        Case{"first duplicate wins", items({"v=1", "w=0", "v=2"}), {{"v", "1"}, {"w", "0"}}},
        Case{"first duplicate wins over a later empty one", items({"v=1", "v"}), {{"v", "1"}}},
        Case{"keys equal but for case are one key",
             items({"Key=A", "kEY=b", "KEY=c"}),
             {{"Key", "A"}}},
        Case{"case folding only for ASCII letters",
             items({"\xC3\xA9=1", "\xC3\x89=2", "@=3", "`=4"}),
             {{"\xC3\xA9", "1"}, {"\xC3\x89", "2"}, {"@", "3"}, {"`", "4"}}},
        Case{"latin1 fallback", items({"n=\xE9"}), {{"n", "\xC3\xA9"}}},
        Case{"utf8 kept", items({"n=caf\xC3\xA9"}), {{"n", "caf\xC3\xA9"}}},
        Case{"keys keep case", items({"Model=A", "mode=b"}), {{"Model", "A"}, {"mode", "b"}}},
        Case{"key of 255 bytes", items({std::string(255, 'k')}), {{std::string(255, 'k'), ""}}},
        Case{"value keeps later equals", items({"q=a=b"}), {{"q", "a=b"}}},
        Case{"empty record", {}, {}}, Case{"single empty string", {0}, {}},
        Case{"missing key dropped", items({"=orphan", "k=v"}), {{"k", "v"}}},
        Case{"non utf8 key dropped", items({"\xFFk=v", "ok=1"}), {{"ok", "1"}}},
        Case{"length past the end", {3, 'a', '=', '1', 7, 'b', '='}, {}},
        Case{"length byte alone at the end", {3, 'a', '=', '1', 1}, {}}),
    [](const ::testing::TestParamInfo<Case> &row) {
        std::string name;
        for (const char *c = row.param.what; *c != '\0'; ++c) {
            name += (*c == ' ') ? '_' : *c;
        }
        return name;
    });

TEST(TxtDecoding, ValueWithANulByteIsKeptWhole) {
    const Bytes record{5, 'b', '=', 'x', 0x00, 'y'};
    const TxtEntries entries = decode(record);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second, std::string("x\0y", 3));
}

TEST(TxtDecoding, NullBytesWithALengthGiveNothing) {
    EXPECT_TRUE(decodeTxt(12, nullptr).empty());
}

TEST(TxtDecoding, LargestRecordsDecodeWithinBounds) {
    // One-byte keys repeated to the 65535-byte limit: one entry survives.
    Bytes shortItems;
    while (shortItems.size() + 2 <= 0xFFFF) {
        shortItems.push_back(1);
        shortItems.push_back('k');
    }
    shortItems.push_back(0);
    EXPECT_EQ(decode(shortItems), (TxtEntries{{"k", ""}}));

    // 255 items of 255 bytes with distinct keys and Latin-1 values; then one more item whose
    // length byte promises a byte more than the 65535-byte record holds.
    Bytes wide;
    for (int n = 0; n < 255; ++n) {
        const std::string key = "key" + std::to_string(n) + "=";
        wide.push_back(255);
        wide.insert(wide.end(), key.begin(), key.end());
        wide.insert(wide.end(), 255 - key.size(), 0xE9);
    }
    const TxtEntries entries = decode(wide);
    ASSERT_EQ(entries.size(), 255u);
    for (const auto &[key, value] : entries) {
        EXPECT_EQ(value.size(), 2 * (255 - key.size() - 1)) << key;
        EXPECT_TRUE(isValidUtf8(value.data(), value.size())) << key;
    }
    wide.push_back(255);
    wide.resize(0xFFFF, 'x');
    EXPECT_TRUE(decode(wide).empty());
}

TEST(Utf8Text, AcceptsWellFormedAndRefusesTheRest) {
    const struct {
        const char *bytes;
        bool valid;
    } rows[] = {
        {"plain ascii", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true},       // U+20AC
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xEF\xBF\xBE", true},       // U+FFFE, a noncharacter, still well-formed
        {"\xE9", false},              // Latin-1 byte
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", false},  // lead byte never used
        {"\x80", false},              // stray continuation
        {"\xE2\x82", false},          // cut sequence
        {"ok\xC3", false},            // cut at the end
        {"\xE2\x28\xA1", false},      // bad continuation
    };
    for (const auto &row : rows) {
        EXPECT_EQ(isValidUtf8(row.bytes, std::strlen(row.bytes)), row.valid) << row.bytes;
        EXPECT_EQ(utf8Text(row.bytes).has_value(), row.valid);
    }
    EXPECT_FALSE(utf8Text(nullptr).has_value());
}

TEST(Utf8Text, Latin1BytesBecomeTheirCodePoints) {
    const std::uint8_t bytes[] = {'A', 0xE9, 0x80, 0xFF, 0x00};
    EXPECT_EQ(latin1ToUtf8(bytes, sizeof bytes), std::string("A\xC3\xA9\xC2\x80\xC3\xBF\0", 8));
}

}  // namespace
}  // namespace zo
