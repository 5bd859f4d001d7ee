#include "zo/room/json.hpp"

#include "zo/bluetooth/uuid.hpp"
#include "zo/system/utf8.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zo::room {
namespace {

constexpr int kMaxDepth = 64;

// A character as a message shows it: itself when printable, else its byte's value, so that a
// stray control byte or a piece of UTF-8 never lands raw in the engine's log.
std::string shown(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string("'") + c + "'";
    }
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("byte 0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}

class Reader {
public:
    explicit Reader(const std::string &text) : text_(text) {}

    JsonResult document() {
        JsonResult result;
        // Editors on some systems begin a UTF-8 file with a byte order mark.
        literal("\xEF\xBB\xBF");
        skipSpace();
        Json value;
        if (!parseValue(value, 0)) {
            result.error = error_;
            return result;
        }
        skipSpace();
        if (pos_ < text_.size()) {
            result.error = {line_, "unexpected text after the document"};
            return result;
        }
        result.value = std::move(value);
        return result;
    }

private:
    bool fail(const std::string &message) {
        error_ = {line_, message};
        return false;
    }

    void skipSpace() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    bool literal(const char *word) {
        const std::string w(word);
        if (text_.compare(pos_, w.size(), w) != 0) {
            return false;
        }
        pos_ += w.size();
        return true;
    }

    bool parseValue(Json &out, int depth) {
        if (depth > kMaxDepth) {
            return fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        out.line = line_;
        if (pos_ >= text_.size()) {
            return fail("unexpected end of the file");
        }
        const char c = text_[pos_];
        if (c == '{') {
            return parseObject(out, depth);
        }
        if (c == '[') {
            return parseArray(out, depth);
        }
        if (c == '"') {
            out.kind = Json::Kind::String;
            return parseString(out.text);
        }
        if (literal("true") || literal("false")) {
            out.kind = Json::Kind::Bool;
            out.boolean = text_[pos_ - 1] == 'e' && text_[pos_ - 4] == 't';
            return true;
        }
        if (literal("null")) {
            out.kind = Json::Kind::Null;
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            return parseNumber(out);
        }
        return fail("unexpected character " + shown(c));
    }

    bool parseNumber(Json &out) {
        const std::size_t start = pos_;
        while (pos_ < text_.size() &&
               std::string("+-.eE0123456789").find(text_[pos_]) != std::string::npos) {
            ++pos_;
        }
        const std::string digits = text_.substr(start, pos_ - start);
        char *end = nullptr;
        errno = 0;
        const double value = std::strtod(digits.c_str(), &end);
        if (end != digits.c_str() + digits.size() || errno == ERANGE || !std::isfinite(value)) {
            return fail("'" + digits + "' is not a number");
        }
        out.kind = Json::Kind::Number;
        out.number = value;
        return true;
    }

    bool parseString(std::string &out) {
        ++pos_;  // the opening quote
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c == '\n') {
                return fail("a text runs past the end of its line");
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("a control character (" + shown(c) +
                            ") in a text: write it as \\u00XX");
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (pos_ >= text_.size()) {
                break;
            }
            const char e = text_[pos_++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'u':
                    if (!parseEscape(out)) {
                        return false;
                    }
                    break;
                default:
                    return fail("unknown escape \\ followed by " + shown(e));
            }
        }
        return fail("a text is not closed");
    }

    // \uXXXX, with surrogate pairs, as UTF-8.
    bool parseEscape(std::string &out) {
        unsigned code = 0;
        if (!hex4(code)) {
            return fail("\\u needs four hexadecimal digits");
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return fail("an unpaired surrogate in a \\u escape");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail("an unpaired surrogate in a \\u escape");
        }
        sys::appendUtf8(out, static_cast<char32_t>(code));
        return true;
    }

    bool hex4(unsigned &code) {
        if (pos_ + 4 > text_.size()) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            const int digit = bt::hexValue(text_[pos_++]);
            if (digit < 0) {
                return false;
            }
            code = (code << 4) | static_cast<unsigned>(digit);
        }
        return true;
    }

    bool parseArray(Json &out, int depth) {
        out.kind = Json::Kind::Array;
        ++pos_;
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            Json item;
            if (!parseValue(item, depth + 1)) {
                return false;
            }
            out.items.push_back(std::move(item));
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or ']' in a list");
        }
    }

    bool parseObject(Json &out, int depth) {
        out.kind = Json::Kind::Object;
        ++pos_;
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return fail("expected a key in quotes");
            }
            std::string key;
            if (!parseString(key)) {
                return false;
            }
            if (out.find(key) != nullptr) {
                return fail("the key \"" + key + "\" appears twice");
            }
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return fail("expected ':' after \"" + key + "\"");
            }
            ++pos_;
            skipSpace();
            Json value;
            if (!parseValue(value, depth + 1)) {
                return false;
            }
            out.members.emplace_back(std::move(key), std::move(value));
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}' after a value");
        }
    }

    const std::string &text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    JsonError error_;
};

}  // namespace

const Json *Json::find(const std::string &key) const {
    for (const auto &[name, value] : members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

JsonResult parseJson(const std::string &text) {
    return Reader(text).document();
}

}  // namespace zo::room
