// A small reader of the XML property-list form. It never trusts its input: every construct is
// bounded by the document, nesting is limited, and anything unexpected gives none.
#include "xml_plist.hpp"

#include "zo/system/utf8.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace zo::sys {
namespace {

using Map = std::map<std::string, std::string>;

// Deeper nesting than any real property list, well inside the stack.
constexpr int kMaxDepth = 200;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '.' || c == '-';
}

class Parser {
public:
    explicit Parser(std::string_view document) : s_(document) {}

    std::optional<Map> document() {
        if (starts("\xEF\xBB\xBF")) {
            pos_ += 3;
        }
        if (!skipMisc()) {
            return std::nullopt;
        }
        if (starts("<!DOCTYPE")) {
            // No internal subset: it is where entity definitions would live.
            auto end = s_.find('>', pos_);
            if (end == std::string_view::npos ||
                s_.substr(pos_, end - pos_).find('[') != std::string_view::npos) {
                return std::nullopt;
            }
            pos_ = end + 1;
            if (!skipMisc()) {
                return std::nullopt;
            }
        }
        auto first = tag();
        if (!first || first->kind != Tag::Open) {
            return std::nullopt;
        }
        bool wrapped = first->name == "plist";
        std::optional<Tag> top = first;
        if (wrapped) {
            if (!skipMisc()) {
                return std::nullopt;
            }
            top = tag();
        }
        if (!top || top->name != "dict" || top->kind == Tag::Close) {
            return std::nullopt;
        }
        Map map;
        if (top->kind == Tag::Open && !dict(1, &map)) {
            return std::nullopt;
        }
        if (wrapped) {
            if (!skipMisc()) {
                return std::nullopt;
            }
            auto end = tag();
            if (!end || end->kind != Tag::Close || end->name != "plist") {
                return std::nullopt;
            }
        }
        if (!skipMisc() || pos_ != s_.size()) {
            return std::nullopt;
        }
        return map;
    }

private:
    struct Tag {
        enum Kind { Open, Close, Empty };
        std::string_view name;
        Kind kind = Open;
    };

    bool starts(std::string_view text) const { return s_.substr(pos_, text.size()) == text; }

    bool skipPast(std::string_view text) {
        auto found = s_.find(text, pos_);
        if (found == std::string_view::npos) {
            return false;
        }
        pos_ = found + text.size();
        return true;
    }

    // Whitespace, comments and processing instructions; false on an unterminated one.
    bool skipMisc() {
        for (;;) {
            while (pos_ < s_.size() && isSpace(s_[pos_])) {
                ++pos_;
            }
            if (starts("<!--")) {
                pos_ += 4;
                if (!skipPast("-->")) {
                    return false;
                }
            } else if (starts("<?")) {
                pos_ += 2;
                if (!skipPast("?>")) {
                    return false;
                }
            } else {
                return true;
            }
        }
    }

    std::optional<Tag> tag() {
        if (!starts("<")) {
            return std::nullopt;
        }
        ++pos_;
        Tag t;
        if (starts("/")) {
            t.kind = Tag::Close;
            ++pos_;
        }
        std::size_t begin = pos_;
        while (pos_ < s_.size() && isNameChar(s_[pos_])) {
            ++pos_;
        }
        if (pos_ == begin) {
            return std::nullopt;
        }
        t.name = s_.substr(begin, pos_ - begin);
        for (;;) {
            while (pos_ < s_.size() && isSpace(s_[pos_])) {
                ++pos_;
            }
            if (pos_ >= s_.size()) {
                return std::nullopt;
            }
            if (s_[pos_] == '>') {
                ++pos_;
                return t;
            }
            if (starts("/>") && t.kind == Tag::Open) {
                pos_ += 2;
                t.kind = Tag::Empty;
                return t;
            }
            if (t.kind == Tag::Close || !attribute()) {
                return std::nullopt;
            }
        }
    }

    // name = "value" (or 'value'); the value is not needed.
    bool attribute() {
        std::size_t begin = pos_;
        while (pos_ < s_.size() && isNameChar(s_[pos_])) {
            ++pos_;
        }
        if (pos_ == begin) {
            return false;
        }
        while (pos_ < s_.size() && isSpace(s_[pos_])) {
            ++pos_;
        }
        if (!starts("=")) {
            return false;
        }
        ++pos_;
        while (pos_ < s_.size() && isSpace(s_[pos_])) {
            ++pos_;
        }
        if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) {
            return false;
        }
        char quote = s_[pos_++];
        auto end = s_.find(quote, pos_);
        if (end == std::string_view::npos) {
            return false;
        }
        pos_ = end + 1;
        return true;
    }

    bool entity(std::string &out) {
        auto end = s_.find(';', pos_);
        if (end == std::string_view::npos || end - pos_ > 12) {
            return false;
        }
        std::string_view name = s_.substr(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        if (name == "lt") {
            out += '<';
        } else if (name == "gt") {
            out += '>';
        } else if (name == "amp") {
            out += '&';
        } else if (name == "quot") {
            out += '"';
        } else if (name == "apos") {
            out += '\'';
        } else if (name.size() >= 2 && name[0] == '#') {
            bool hex = name[1] == 'x';
            std::string_view digits = name.substr(hex ? 2 : 1);
            if (digits.empty()) {
                return false;
            }
            std::uint32_t cp = 0;
            for (char c : digits) {
                int d = c >= '0' && c <= '9'          ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                      : -1;
                if (d < 0) {
                    return false;
                }
                cp = cp * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
                if (cp > 0x10FFFF) {
                    return false;
                }
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) {
                return false;
            }
            sys::appendUtf8(out, static_cast<char32_t>(cp));
        } else {
            return false;
        }
        return true;
    }

    // The text of an element up to its end tag.
    bool text(std::string_view name, std::string &out) {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '<') {
                if (starts("<![CDATA[")) {
                    pos_ += 9;
                    auto end = s_.find("]]>", pos_);
                    if (end == std::string_view::npos) {
                        return false;
                    }
                    out.append(s_.substr(pos_, end - pos_));
                    pos_ = end + 3;
                    continue;
                }
                if (starts("<!--")) {
                    pos_ += 4;
                    if (!skipPast("-->")) {
                        return false;
                    }
                    continue;
                }
                auto end = tag();
                return end && end->kind == Tag::Close && end->name == name;
            }
            if (c == '&') {
                if (!entity(out)) {
                    return false;
                }
                continue;
            }
            out += c;
            ++pos_;
        }
        return false;
    }

    bool value(int depth, std::string &out) {
        if (depth > kMaxDepth || !skipMisc()) {
            return false;
        }
        auto t = tag();
        if (!t || t->kind == Tag::Close) {
            return false;
        }
        std::string_view name = t->name;
        bool empty = t->kind == Tag::Empty;
        out.clear();
        if (name == "dict") {
            return empty || dict(depth + 1, nullptr);
        }
        if (name == "array") {
            return empty || array(depth + 1);
        }
        if (name == "true" || name == "false") {
            out = std::string(name);
            if (empty) {
                return true;
            }
            auto end = tag();
            return end && end->kind == Tag::Close && end->name == name;
        }
        if (name == "string" || name == "integer" || name == "real" || name == "date" ||
            name == "data") {
            return empty || text(name, out);
        }
        return false;
    }

    bool array(int depth) {
        std::string ignored;
        for (;;) {
            if (!skipMisc()) {
                return false;
            }
            if (starts("</")) {
                auto end = tag();
                return end && end->kind == Tag::Close && end->name == "array";
            }
            if (!value(depth, ignored)) {
                return false;
            }
        }
    }

    bool dict(int depth, Map *out) {
        for (;;) {
            if (!skipMisc()) {
                return false;
            }
            if (starts("</")) {
                auto end = tag();
                return end && end->kind == Tag::Close && end->name == "dict";
            }
            auto key = tag();
            if (!key || key->name != "key" || key->kind == Tag::Close) {
                return false;
            }
            std::string name;
            if (key->kind == Tag::Open && !text("key", name)) {
                return false;
            }
            std::string content;
            if (!value(depth, content)) {
                return false;
            }
            if (out != nullptr) {
                (*out)[name] = std::move(content);
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<Map> parseXmlPropertyList(std::string_view document) {
    return Parser(document).document();
}

std::optional<std::string> readPropertyListBytes(const std::string &path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error) {
        return std::nullopt;
    }
    auto expected = std::filesystem::file_size(path, error);
    if (error || expected > kMaxPropertyListBytes) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One byte more than expected, so that a file that changed size meanwhile shows.
    std::string bytes(static_cast<std::size_t>(expected) + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto size = static_cast<std::size_t>(in.gcount());
    if (in.bad() || size != expected) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

std::optional<Map> readXmlPropertyListFile(const std::string &path) {
    auto bytes = readPropertyListBytes(path);
    if (!bytes || bytes->compare(0, 6, "bplist") == 0) {
        return std::nullopt;  // unreadable, or the binary form, which is not read here
    }
    return parseXmlPropertyList(*bytes);
}

}  // namespace zo::sys
