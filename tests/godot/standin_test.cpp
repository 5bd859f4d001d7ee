// The stand-in must behave like the engine where the library relies on it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "godot_cpp/variant/dictionary.hpp"
#include "godot_cpp/variant/packed_byte_array.hpp"
#include "godot_cpp/variant/packed_string_array.hpp"
#include "godot_cpp/variant/string.hpp"
#include "godot_cpp/variant/string_name.hpp"
#include "godot_cpp/variant/variant.hpp"

namespace {

using godot::PackedByteArray;
using godot::PackedStringArray;
using godot::String;
using godot::StringName;
using godot::Variant;

std::string bytes(const String &s) {
    return std::string(s.utf8().get_data(), static_cast<size_t>(s.utf8().length()));
}

TEST(StandinString, Utf8RoundTrip) {
    const char kText[] = "caf\xC3\xA9 \xE2\x9D\xA4 \xF0\x9F\x9A\xB4";
    String s = String::utf8(kText);
    EXPECT_EQ(s.length(), 8);
    EXPECT_EQ(bytes(s), kText);
}

// The engine's reading of UTF-8 (String::append_utf8 in core/string/ustring.cpp), case by case.
TEST(StandinString, Utf8ReadsAsTheEngineDoes) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char *what;
        std::string input;
        std::string expected;
    } cases[] = {
        {"a leading byte-order mark is dropped", bom + "abc", "abc"},
        {"so is a mark alone", bom, ""},
        {"only one mark", bom + bom + "a", bom + "a"},
        {"a mark further in stays", "a" + bom, "a" + bom},
        {"NUL ends the text within the length", std::string("a\0b", 3), "a"},
        {"NUL first gives the empty text", std::string("\0abc", 4), ""},
        {"a lone Latin-1 byte", "\xE9", r},
        {"a lone continuation byte", "a\x80", "a" + r},
        {"truncated two-byte form", "a\xC3", "a" + r},
        {"two-byte form cut by NUL", std::string("\xC3\0\xA9", 3), r},
        {"overlong two-byte form", "\xC0\xAF", r + r},
        {"overlong three-byte form", "\xE0\x80\xAF", r + r + r},
        {"encoded surrogate", "\xED\xA0\x80", r + r + r},
        {"three-byte form broken at its third byte", "\xE2\x82(", r + "("},
        {"three-byte form cut short", "\xE2\x82", r + r},
        {"four-byte form broken at its third byte", "\xF0\x9F(", r + "("},
        {"four-byte form broken at its fourth byte", "\xF0\x9F\x9A(", r + "("},
        {"four-byte form cut short", "\xF0\x9F\x9A", r + r + r},
        {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"lead F5", "\xF5\x80\x80\x80", r + r + r + r},
        {"lead FF", "\xFF", r},
    };
    for (const Case &c : cases) {
        String decoded = String::utf8(c.input.data(), static_cast<int64_t>(c.input.size()));
        EXPECT_EQ(bytes(decoded), c.expected) << c.what;
    }
    // Without a length the text ends at its NUL; a mark needs all three bytes within a length.
    EXPECT_EQ(bytes(String::utf8((bom + "x").c_str())), "x");
    EXPECT_EQ(bytes(String::utf8(bom.data(), 2)), r + r);
    EXPECT_TRUE(String::utf8(nullptr).is_empty());
}

TEST(StandinString, Utf32KeepsOnlyWhatTheEngineKeeps) {
    const char32_t raw[] = {U'a', 0xD800, U'b', 0xDFFF, 0x110000, 0x10FFFF, 0};
    EXPECT_EQ(bytes(String(raw)),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
    EXPECT_EQ(bytes(String(std::u32string(U"a\0b", 3))),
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

// Copies share their contents until one side changes; then the other side keeps what it had.
// Each mutation is checked on either side of a copy, against the same mutation applied to an
// array nobody shares.
std::vector<uint8_t> contents(const PackedByteArray &a) {
    return std::vector<uint8_t>(a.ptr(), a.ptr() + a.size());
}

PackedByteArray threeBytes() {
    PackedByteArray a;
    for (int b : {1, 2, 3}) {
        a.push_back(b);
    }
    return a;
}

TEST(StandinSharing, PackedByteArrayCopiesDetachOnEveryMutation) {
    const struct {
        const char *name;
        std::function<void(PackedByteArray &)> mutate;
    } mutations[] = {
        {"ptrw",
         [](PackedByteArray &a) {
             uint8_t *bytes = a.ptrw();  // null only for an empty array
             ASSERT_NE(bytes, nullptr);
             bytes[0] = 9;
         }},
        {"operator[]", [](PackedByteArray &a) { a[1] = 9; }},
        {"set", [](PackedByteArray &a) { a.set(2, 9); }},
        {"resize larger", [](PackedByteArray &a) { a.resize(5); }},
        {"resize smaller", [](PackedByteArray &a) { a.resize(1); }},
        {"resize to nothing", [](PackedByteArray &a) { a.resize(0); }},
        {"push_back", [](PackedByteArray &a) { a.push_back(9); }},
        {"append_array", [](PackedByteArray &a) { a.append_array(threeBytes()); }},
        {"append_array of itself", [](PackedByteArray &a) { a.append_array(a); }},
        {"assignment", [](PackedByteArray &a) { a = PackedByteArray(); }},
    };
    for (const auto &m : mutations) {
        PackedByteArray expected = threeBytes();
        m.mutate(expected);
        for (bool mutateCopy : {true, false}) {
            SCOPED_TRACE(std::string(m.name) + (mutateCopy ? " on the copy" : " on the original"));
            PackedByteArray original = threeBytes();
            PackedByteArray copy = original;
            ASSERT_EQ(copy.ptr(), original.ptr());
            PackedByteArray &changed = mutateCopy ? copy : original;
            const PackedByteArray &kept = mutateCopy ? original : copy;
            m.mutate(changed);
            EXPECT_EQ(contents(kept), contents(threeBytes()));
            EXPECT_EQ(contents(changed), contents(expected));
            EXPECT_NE(changed.ptr(), kept.ptr());
        }
    }
}

TEST(StandinSharing, ReadsNeverCopyAndAnUnsharedArrayIsWrittenInPlace) {
    PackedByteArray original = threeBytes();
    const uint8_t *bytes = original.ptr();
    {
        const PackedByteArray copy = original;
        EXPECT_EQ(copy[2], 3);
        EXPECT_TRUE(copy == original);
        EXPECT_EQ(copy.ptr(), bytes);
        EXPECT_EQ(original.ptr(), bytes);
    }
    // The copy is gone, so writing needs no copy of its own.
    EXPECT_EQ(original.ptrw(), bytes);
    original[0] = 7;
    EXPECT_EQ(original.ptr(), bytes);
    EXPECT_EQ(original[0], 7);
}

// The stand-in refuses an index outside the elements, empty arrays included, the way its Array
// does; a test that strays reads an exception, not another object's memory.
TEST(StandinSharing, IndexingOutsideThePackedArraysThrows) {
    PackedByteArray bytes;
    EXPECT_THROW(bytes[0], std::out_of_range);
    EXPECT_THROW(bytes.set(0, 1), std::out_of_range);
    bytes = threeBytes();
    const PackedByteArray &view = bytes;
    EXPECT_THROW(view[3], std::out_of_range);
    EXPECT_THROW(bytes[-1], std::out_of_range);
    PackedStringArray names;
    EXPECT_THROW(names[0], std::out_of_range);
    names.push_back(String("one"));
    EXPECT_EQ(names[0], String("one"));
    EXPECT_THROW(names[1], std::out_of_range);
}

TEST(StandinSharing, StringCopiesDetachOnEveryMutation) {
    const struct {
        const char *name;
        std::function<void(String &)> mutate;
    } mutations[] = {
        {"+=", [](String &s) { s += String("!"); }},
        {"+= of itself", [](String &s) { s += s; }},
        {"assignment", [](String &s) { s = String("other"); }},
        {"assignment of nothing", [](String &s) { s = String(); }},
    };
    const String text = String::utf8("caf\xC3\xA9");
    for (const auto &m : mutations) {
        String expected = String::utf8("caf\xC3\xA9");
        m.mutate(expected);
        for (bool mutateCopy : {true, false}) {
            SCOPED_TRACE(std::string(m.name) + (mutateCopy ? " on the copy" : " on the original"));
            String original = String::utf8("caf\xC3\xA9");
            String copy = original;
            ASSERT_EQ(copy.ptr(), original.ptr());
            String &changed = mutateCopy ? copy : original;
            const String &kept = mutateCopy ? original : copy;
            m.mutate(changed);
            EXPECT_EQ(bytes(kept), bytes(text));
            EXPECT_EQ(bytes(changed), bytes(expected));
            EXPECT_NE(changed.ptr(), kept.ptr());
        }
    }
}

TEST(StandinSharing, StringComparesByContent) {
    // Equal texts in separate buffers, prefixes and the Latin-1 comparison.
    EXPECT_EQ(String("abc"), String::utf8("abc"));
    EXPECT_NE(String("abc"), String("abd"));
    EXPECT_LT(String("ab"), String("abc"));
    EXPECT_NE(String("abc"), String("ab"));
    EXPECT_TRUE(String::utf8("caf\xC3\xA9") == "caf\xE9");
    EXPECT_FALSE(String("ab") == "abc");
    EXPECT_FALSE(String("abc") == "ab");
    EXPECT_TRUE(String() == "");
    EXPECT_TRUE(String("xyz").begins_with(String("xy")));
    EXPECT_FALSE(String("x").begins_with(String("xy")));
    EXPECT_EQ(String("ab") + String("cd"), String("abcd"));
    EXPECT_EQ(String("a").ptr()[1], U'\0');
    EXPECT_EQ(String().ptr()[0], U'\0');
}

TEST(StandinSharing, PackedStringArrayCopiesDetachOnMutation) {
    PackedStringArray original;
    original.push_back(String("a"));
    original.push_back(String("b"));
    for (bool viaIndex : {true, false}) {
        SCOPED_TRACE(viaIndex ? "operator[]" : "push_back");
        PackedStringArray copy = original;
        ASSERT_EQ(copy.ptr(), original.ptr());
        if (viaIndex) {
            copy[0] += String("!");
        } else {
            copy.push_back(String("c"));
        }
        EXPECT_NE(copy.ptr(), original.ptr());
        ASSERT_EQ(original.size(), 2);
        EXPECT_EQ(original[0], String("a"));
        EXPECT_EQ(original[1], String("b"));
        EXPECT_EQ(copy[0], String(viaIndex ? "a!" : "a"));
        EXPECT_EQ(copy.size(), viaIndex ? 2 : 3);
    }
}

TEST(StandinSharing, VariantsShareAndStayIndependent) {
    PackedByteArray bytesIn = threeBytes();
    String textIn("text");
    PackedStringArray namesIn;
    namesIn.push_back(textIn);
    const Variant held[] = {Variant(bytesIn), Variant(textIn), Variant(namesIn)};
    const Variant copies[] = {held[0], held[1], held[2]};

    PackedByteArray bytesOut = copies[0];
    String textOut = copies[1];
    PackedStringArray namesOut = copies[2];
    EXPECT_EQ(bytesOut.ptr(), bytesIn.ptr());
    EXPECT_EQ(textOut.ptr(), textIn.ptr());
    EXPECT_EQ(namesOut.ptr(), namesIn.ptr());

    bytesOut[0] = 9;
    textOut += String("!");
    namesOut[0] = String("other");
    bytesIn.push_back(4);
    textIn += String("?");
    namesIn.push_back(String("more"));
    for (const Variant *values : {held, copies}) {
        EXPECT_EQ(contents(PackedByteArray(values[0])), contents(threeBytes()));
        EXPECT_EQ(String(values[1]), String("text"));
        PackedStringArray names = values[2];
        ASSERT_EQ(names.size(), 1);
        EXPECT_EQ(names[0], String("text"));
    }
}

TEST(StandinStringName, EqualExactlyWhenTheTextsAreEqual) {
    // A name made from a C string (Latin-1) and one made from a String meet in one entry.
    EXPECT_EQ(StringName("device_found"), StringName(String::utf8("device_found")));
    EXPECT_EQ(StringName(String::utf8("caf\xC3\xA9")), StringName("caf\xE9"));
    EXPECT_EQ(StringName("caf\xE9"), StringName(String::utf8("caf\xC3\xA9")));
    EXPECT_NE(StringName("device_found"), StringName("device_lost"));
    EXPECT_NE(StringName("a"), StringName("a "));
    EXPECT_EQ(StringName(""), StringName());
    EXPECT_EQ(StringName(String()), StringName());
    EXPECT_TRUE(StringName("").is_empty());
    EXPECT_FALSE(StringName("x").is_empty());
    EXPECT_EQ(String(StringName("caf\xE9")), String::utf8("caf\xC3\xA9"));
    EXPECT_EQ(StringName("abc").hash(), String("abc").hash());
    EXPECT_LT(StringName("abc"), StringName("abd"));
    EXPECT_FALSE(StringName("abc") < StringName("abc"));

    // A name keeps its text when the String it was made from changes.
    String source("renamed");
    StringName name(source);
    source += String("!");
    EXPECT_EQ(String(name), String("renamed"));
    EXPECT_EQ(StringName(Variant(name)), name);
    EXPECT_EQ(StringName(Variant(String("renamed"))), name);
}

// Workers make the same names, from both kinds of text, while the main thread does too; every
// one of them must be the same interned name.
TEST(ThreadsStandinStringName, ConcurrentConstructionYieldsOneNamePerText) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    const std::vector<std::string> texts = {"emit_signal", "device_found", "value_received",
                                            "op_completed", "caf\xE9"};
    std::atomic<int> ready{0};
    std::vector<std::vector<StringName>> made(kThreads + 1);
    auto work = [&](int slot) {
        ready.fetch_add(1);
        while (ready.load() < kThreads + 1) {
            std::this_thread::yield();
        }
        for (int round = 0; round < kRounds; ++round) {
            // Each round also adds a name of its own, so the table grows while others read it.
            const std::string own = "own_" + std::to_string(slot) + "_" + std::to_string(round);
            made[static_cast<size_t>(slot)].push_back(StringName(own.c_str()));
            for (const std::string &text : texts) {
                made[static_cast<size_t>(slot)].push_back(
                    round % 2 == 0 ? StringName(text.c_str()) : StringName(String(text.c_str())));
            }
        }
    };
    std::vector<std::thread> workers;
    for (int slot = 0; slot < kThreads; ++slot) {
        workers.emplace_back(work, slot);
    }
    work(kThreads);
    for (std::thread &worker : workers) {
        worker.join();
    }

    for (size_t slot = 0; slot < made.size(); ++slot) {
        const std::vector<StringName> &names = made[slot];
        ASSERT_EQ(names.size(), static_cast<size_t>(kRounds) * (texts.size() + 1));
        for (size_t i = 0; i < names.size(); ++i) {
            const size_t kind = i % (texts.size() + 1);
            if (kind == 0) {
                const std::string own =
                    "own_" + std::to_string(slot) + "_" + std::to_string(i / (texts.size() + 1));
                EXPECT_EQ(names[i], StringName(String(own.c_str())));
                continue;
            }
            const StringName expected(texts[kind - 1].c_str());
            EXPECT_EQ(names[i], expected);
            // One entry: its text is the same buffer whichever thread made the name.
            EXPECT_EQ(String(names[i]).ptr(), String(expected).ptr());
        }
    }
}

// Copies of one value on several threads share its buffer; each thread changes its own copy.
TEST(ThreadsStandinSharing, CopiesOnOtherThreadsStayIndependent) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 500;
    const String text = String::utf8("shared text \xE2\x9D\xA4");
    const PackedByteArray bytesIn = threeBytes();
    const Variant held[] = {Variant(text), Variant(bytesIn)};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                String mine = held[0];
                PackedByteArray bytes = held[1];
                const bool shared = mine.ptr() == text.ptr() && bytes.ptr() == bytesIn.ptr();
                mine += String::num_int64(t);
                bytes[0] = static_cast<uint8_t>(t);
                if (!shared || mine == text || bytes[0] != t || bytes[1] != 2) {
                    mismatches.fetch_add(1);
                }
            }
        });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(bytes(String(held[0])), bytes(text));
    EXPECT_EQ(contents(PackedByteArray(held[1])), contents(threeBytes()));
}

}  // namespace
