// The stand-in's side of the table that holds it to the engine (the engine suite plays the same
// file): text conversion, the types of every signal's arguments, deferred-call order and the
// pending calls of a released object.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/packed_string_array.hpp"
#include "godot_cpp/variant/rect2.hpp"
#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/string_name.hpp"
#include "godot_cpp/variant/variant.hpp"
#include "script_fixture.hpp"
#include "zo/dispatch/manual.hpp"

namespace {

using godot::PackedByteArray;
using godot::PackedStringArray;
using godot::String;
using godot::StringName;
using godot::Variant;

struct Row {
    std::string what;
    std::string input;
    std::string expected;
};

std::vector<std::string> split(const std::string &text, const std::string &separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos;
         start = at + separator.size()) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<Row> rows(const std::string &kind) {
    std::ifstream table(ZO_PARITY_TABLE);
    EXPECT_TRUE(table.is_open()) << ZO_PARITY_TABLE;
    std::vector<Row> found;
    for (std::string line; std::getline(table, line);) {
        std::vector<std::string> fields = split(line, " | ");
        if (fields.size() == 4 && fields[0] == kind) {
            found.push_back(Row{fields[1], fields[2], fields[3]});
        }
    }
    EXPECT_FALSE(found.empty()) << "rows of kind " << kind;
    return found;
}

std::vector<std::uint8_t> bytesOf(const std::string &hex) {
    std::vector<std::uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string hexOf(const char *bytes, size_t size) {
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        static const char kDigits[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(bytes[i]);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

String textOf(const std::string &codePoints) {
    std::u32string text;
    if (codePoints != "-") {
        for (const std::string &hex : split(codePoints, " ")) {
            text.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
        }
    }
    return String(text);
}

std::string codePointsOf(const String &text) {
    std::ostringstream out;
    out << std::hex;
    for (int64_t i = 0; i < text.length(); ++i) {
        out << (i > 0 ? " " : "") << static_cast<std::uint32_t>(text[i]);
    }
    return text.is_empty() ? "-" : out.str();
}

std::string utf8(const String &text) {
    godot::CharString bytes = text.utf8();
    return std::string(bytes.get_data(), static_cast<size_t>(bytes.length()));
}

TEST(Parity, Utf8Decoding) {
    for (const Row &row : rows("decode")) {
        const std::vector<std::uint8_t> bytes = bytesOf(row.input);
        const String decoded = String::utf8(reinterpret_cast<const char *>(bytes.data()),
                                            static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(codePointsOf(decoded), row.expected) << row.what;
    }
}

TEST(Parity, Utf8Encoding) {
    for (const Row &row : rows("encode")) {
        const std::string bytes = utf8(textOf(row.input));
        EXPECT_EQ(hexOf(bytes.data(), bytes.size()), row.expected) << row.what;
    }
}

// A payload argument from its token (see the table's comment).
Variant argument(const std::string &token) {
    const std::string kind = token.substr(0, 2);
    const std::string value = token.substr(2);
    if (kind == "s:") {
        return Variant(String::utf8(value.c_str()));
    }
    if (kind == "a:") {
        PackedStringArray texts;
        for (const std::string &text :
             value.empty() ? std::vector<std::string>{} : split(value, ",")) {
            texts.push_back(String::utf8(text.c_str()));
        }
        return Variant(texts);
    }
    if (kind == "b:") {
        return Variant(value == "true");
    }
    if (kind == "y:") {
        const std::vector<std::uint8_t> bytes = bytesOf(value);
        PackedByteArray array;
        for (std::uint8_t byte : bytes) {
            array.push_back(byte);
        }
        return Variant(array);
    }
    if (kind == "r:") {
        return Variant(godot::Rect2());
    }
    ADD_FAILURE() << "argument token " << token;
    return Variant();
}

class ParityScript : public zo::testing::ScriptTest {
protected:
    void SetUp() override {
        zo::dispatch::manual::reset();
        zo::testing::ScriptTest::SetUp();
    }
    void TearDown() override {
        settle();
        zo::testing::ScriptTest::TearDown();
        zo::dispatch::manual::reset();
    }
    void settle() {
        zo::dispatch::manual::runUntilIdle();
        engine.flush();
    }
};

TEST_F(ParityScript, TextThroughTheLibraryAndBack) {
    const std::string before = "scan: ignoring malformed uuid '";
    for (const Row &row : rows("echo")) {
        zo::host::Object ble = engine.instantiate("ZoBle");
        auto log = engine.record(ble);
        PackedStringArray uuids;
        uuids.push_back(textOf(row.input));
        ASSERT_TRUE(engine.call(ble, "start_scan", {Variant(uuids)}).ok());
        settle();
        const std::vector<zo::host::Signal> diagnostics = log->named("diagnostic");
        ASSERT_FALSE(diagnostics.empty()) << row.what;
        const String text = diagnostics[0].args.at(0);
        const String quoted = String::utf8(before.c_str());
        ASSERT_TRUE(text.begins_with(quoted)) << row.what << ": " << utf8(text);
        ASSERT_EQ(text[text.length() - 1], U'\'') << row.what;
        std::u32string inner(text.ptr() + quoted.length(), text.ptr() + text.length() - 1);
        EXPECT_EQ(codePointsOf(String(inner)), row.expected) << row.what;
    }
}

TEST_F(ParityScript, PayloadTypes) {
    for (const Row &row : rows("payload")) {
        const std::vector<std::string> tokens = split(row.input, " ");
        ASSERT_GE(tokens.size(), 2u) << row.what;
        zo::host::Object object = engine.instantiate(tokens[0]);
        ASSERT_TRUE(object.is_valid()) << row.what;
        auto log = engine.record(object);
        zo::host::Args args;
        for (size_t i = 2; i < tokens.size(); ++i) {
            args.push_back(argument(tokens[i]));
        }
        ASSERT_TRUE(engine.call(object, tokens[1], args).ok()) << row.what;
        settle();
        std::set<std::string> seen;
        for (const zo::host::Signal &signal : log->all()) {
            std::string types;
            for (const Variant &value : signal.args) {
                types += (types.empty() ? "" : ",") +
                         std::string(Variant::get_type_name(value.get_type()));
            }
            seen.insert(signal.name + "(" + types + ")");
        }
        const std::vector<std::string> expected = split(row.expected, " ");
        EXPECT_EQ(seen, std::set<std::string>(expected.begin(), expected.end())) << row.what;
    }
}

TEST_F(ParityScript, DeferredCallsAndReleasedObjects) {
    for (const Row &row : rows("deferred")) {
        SCOPED_TRACE(row.what);
        auto holder = std::make_shared<zo::host::Object>(engine.instantiate("ZoBle"));
        std::vector<std::string> first;
        std::map<std::string, std::string> next;
        std::set<std::string> release;
        bool releaseAtOnce = false;
        for (std::string token : split(row.input, " ")) {
            if (token == "!") {
                releaseAtOnce = true;
                continue;
            }
            if (token.back() == '!') {
                token.pop_back();
                release.insert(token);
            }
            const std::vector<std::string> chain = split(token, ">");
            for (size_t i = 0; i + 1 < chain.size(); ++i) {
                next[chain[i]] = chain[i + 1];
            }
            first.push_back(chain[0]);
        }
        std::vector<std::string> seen;
        engine.observe(*holder, "diagnostic",
                       [&, holder_weak = std::weak_ptr(holder)](const zo::host::Args &args) {
                           const std::string text = utf8(String(args.at(0)));
                           seen.push_back(text);
                           auto held = holder_weak.lock();
                           if (next.count(text) != 0 && held && held->is_valid()) {
                               (*held)->call_deferred(StringName("emit_signal"),
                                                      Variant(StringName("diagnostic")),
                                                      Variant(String::utf8(next[text].c_str())));
                           }
                           if (release.count(text) != 0 && held) {
                               *held = zo::host::Object();
                           }
                       });
        for (const std::string &name : first) {
            (*holder)->call_deferred(StringName("emit_signal"), Variant(StringName("diagnostic")),
                                     Variant(String::utf8(name.c_str())));
        }
        if (releaseAtOnce) {
            *holder = zo::host::Object();
        }
        engine.flush();
        EXPECT_EQ(engine.pending(), 0u) << "all within one flush";
        std::string order;
        for (const std::string &name : seen) {
            order += (order.empty() ? "" : " ") + name;
        }
        EXPECT_EQ(order.empty() ? "-" : order, row.expected);
        *holder = zo::host::Object();
    }
}

}  // namespace
