#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>

#include "xml_plist.hpp"

namespace zo::sys {
namespace {

// An Info.plist as the tools write it, with the constructs a reader meets in the wild.
const std::string kInfoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.example.terminal</string>
	<!-- a comment between entries -->
	<key>NSBluetoothAlwaysUsageDescription</key>
	<string>Talks to &lt;sensors&gt; &amp; &#x1F6B4; &#233;</string>
	<key>LSUIElement</key>
	<true/>
	<key>Count</key>
	<integer>42</integer>
	<key>Nested</key>
	<dict>
		<key>Inner</key>
		<array>
			<string>a</string>
			<dict/>
			<false/>
			<data>AAEC</data>
		</array>
	</dict>
	<key>Empty</key>
	<string/>
	<key>Raw</key>
	<string><![CDATA[<not a tag> & more]]></string>
</dict>
</plist>
)";

TEST(PropertyList, ReadsTheTopLevelKeysOfAnXmlDocument) {
    auto keys = parseXmlPropertyList(kInfoPlist);
    ASSERT_TRUE(keys.has_value());
    std::map<std::string, std::string> expected = {
        {"CFBundleIdentifier", "com.example.terminal"},
        {"NSBluetoothAlwaysUsageDescription", "Talks to <sensors> & \xF0\x9F\x9A\xB4 \xC3\xA9"},
        {"LSUIElement", "true"},
        {"Count", "42"},
        {"Nested", ""},
        {"Empty", ""},
        {"Raw", "<not a tag> & more"},
    };
    EXPECT_EQ(*keys, expected);
    EXPECT_EQ(parseXmlPropertyList("<plist><dict/></plist>"),
              (std::map<std::string, std::string>{}));
}

TEST(PropertyList, EveryTruncationIsRefused) {
    auto end = kInfoPlist.rfind("</plist>") + std::string("</plist>").size();
    for (std::size_t length = 0; length < end; ++length) {
        ASSERT_FALSE(parseXmlPropertyList(kInfoPlist.substr(0, length)).has_value())
            << "accepted the first " << length << " bytes";
    }
    EXPECT_TRUE(parseXmlPropertyList(kInfoPlist.substr(0, end)).has_value());
}

TEST(PropertyList, RefusesWhatIsNotAPropertyListWithADictionaryOnTop) {
    const char *cases[] = {
        "",
        "bplist00\xd1\x01\x02",
        "<plist><array/></plist>",
        "<plist><string>x</string></plist>",
        "<plist><dict></dict></plist><dict/>",
        "<plist><dict><string>no key</string></dict></plist>",
        "<plist><dict><key>k</key></dict></plist>",
        "<plist><dict><key>k</key><string>v</string><key>k2</key></dict></plist>",
        "<plist><dict><key>k</key><unknown/></dict></plist>",
        "<plist><dict><key>k</key><string>v</strong></dict></plist>",
        "<plist><dict><key>k</key><string>&bogus;</string></dict></plist>",
        "<plist><dict><key>k</key><string>&#0;</string></dict></plist>",
        "<plist><dict><key>k</key><string>&#xD800;</string></dict></plist>",
        "<plist><dict><key>k</key><string>&#x110000;</string></dict></plist>",
        "<plist><dict><key>k</key><string>&#99999999999999999999;</string></dict></plist>",
        "<plist><dict><key>k</key><array>text<string/></array></dict></plist>",
        "<plist><dict><key>k</key><true>x</true></dict></plist>",
        "<!DOCTYPE plist [<!ENTITY a \"b\">]><plist><dict/></plist>",
        "<plist version=\"1.0><dict/></plist>",
        "<plist><dict><!-- unterminated </dict></plist>",
        "<plist><dict><key>k</key><string><![CDATA[x</string></dict></plist>",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseXmlPropertyList(text).has_value());
    }
}

TEST(PropertyList, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    std::string deep = "<plist><dict><key>k</key>";
    for (int i = 0; i < 100000; ++i) {
        deep += "<array>";
    }
    EXPECT_FALSE(parseXmlPropertyList(deep).has_value());
    for (int i = 0; i < 100000; ++i) {
        deep += "</array>";
    }
    deep += "</dict></plist>";
    EXPECT_FALSE(parseXmlPropertyList(deep).has_value());

    std::string nested = "<plist><dict><key>k</key>";
    for (int i = 0; i < 50; ++i) {
        nested += "<array><dict><key>x</key>";
    }
    nested += "<true/>";
    for (int i = 0; i < 50; ++i) {
        nested += "</dict></array>";
    }
    nested += "</dict></plist>";
    EXPECT_TRUE(parseXmlPropertyList(nested).has_value());
}

class PropertyListFile : public ::testing::Test {
protected:
    void TearDown() override { std::remove(path.c_str()); }
    void write(const std::string &contents) { std::ofstream(path, std::ios::binary) << contents; }
    std::string path = ::testing::TempDir() + "zo_plist_" + std::to_string(getpid()) + ".plist";
};

TEST_F(PropertyListFile, ReadsXmlAndRefusesBinaryMissingAndOversizedFiles) {
    write(kInfoPlist);
    auto keys = readXmlPropertyListFile(path);
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->count("NSBluetoothAlwaysUsageDescription"), 1u);

    write(std::string("bplist00") + std::string(64, '\0'));
    EXPECT_FALSE(readXmlPropertyListFile(path).has_value());
    EXPECT_FALSE(readXmlPropertyListFile(path + ".missing").has_value());
    EXPECT_FALSE(readXmlPropertyListFile(::testing::TempDir()).has_value());

    // A large value is fine; a file past the limit is not read at all.
    std::string big = "<plist><dict><key>k</key><string>" + std::string(1 << 20, 'x') +
                      "</string></dict></plist>";
    write(big);
    ASSERT_TRUE(readXmlPropertyListFile(path).has_value());
    EXPECT_EQ(readXmlPropertyListFile(path)->at("k").size(), 1u << 20);
    write(std::string(kMaxPropertyListBytes + 1, ' '));
    EXPECT_FALSE(readPropertyListBytes(path).has_value());
}

}  // namespace
}  // namespace zo::sys
