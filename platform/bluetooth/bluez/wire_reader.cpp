// The D-Bus wire format, as far as a property change needs it: every value aligned to its size
// from the body's start (8 for structs and dict entries, 4 for lengths and booleans), arrays
// led by their length in bytes, variants by their own signature. The limits are those of the
// reading through libdbus's iterators: a value too deep, too long or too big reads as Invalid
// and the reading goes on after it.
#include "wire_reader.hpp"

#include <cstring>

namespace zo::bt::bluez {
namespace {

// Past the one complete type at `s`, or null when there is none before `end`.
const char *typeEnd(const char *s, const char *end) {
    int open = 0;
    while (s < end) {
        const char c = *s++;
        if (c == 'a') {
            continue;
        }
        if (c == '(' || c == '{') {
            ++open;
            continue;
        }
        if ((c == ')' || c == '}') && --open < 0) {
            return nullptr;
        }
        if (open == 0) {
            return s;
        }
    }
    return nullptr;
}

// The alignment of each type code from the body's start.
struct Alignments {
    std::uint8_t of[256];
};
constexpr Alignments kAlignments = [] {
    Alignments a{};
    for (std::uint8_t &n : a.of) {
        n = 1;
    }
    for (char c : {'n', 'q'}) {
        a.of[static_cast<unsigned char>(c)] = 2;
    }
    for (char c : {'b', 'i', 'u', 'h', 's', 'o', 'a'}) {
        a.of[static_cast<unsigned char>(c)] = 4;
    }
    for (char c : {'x', 't', 'd', '(', '{'}) {
        a.of[static_cast<unsigned char>(c)] = 8;
    }
    return a;
}();

std::size_t alignmentOf(char c) {
    return kAlignments.of[static_cast<unsigned char>(c)];
}

class Reader {
public:
    Reader(const std::uint8_t *body, std::size_t size, bool swap)
        : base_(body), size_(size), swap_(swap) {}

    bool text(std::size_t &at, std::string &into) {
        const char *chars = nullptr;
        std::size_t length = 0;
        if (!textAt(at, chars, length)) {
            return false;
        }
        into.assign(chars, length);
        return true;
    }

    bool u32(std::size_t &at, std::uint32_t &out) {
        if (!align(at, 4) || !fits(at, 4)) {
            return false;
        }
        out = load32(at);
        at += 4;
        return true;
    }

    // An array's bounds: its elements start at `at`, aligned for `element`, and end at `end`.
    bool array(std::size_t &at, char element, std::size_t &end) {
        std::uint32_t length = 0;
        if (!u32(at, length) || !align(at, alignmentOf(element)) || !fits(at, length)) {
            return false;
        }
        end = at + length;
        return true;
    }

    bool align(std::size_t &at, std::size_t n) const {
        const std::size_t aligned = (at + n - 1) & ~(n - 1);
        if (aligned > size_) {
            return false;
        }
        at = aligned;
        return true;
    }

    // The value of the complete type at `s` (ending before `sigEnd`) that starts at `at`, into
    // `v` (null: skipped); both move past it. False when the bytes do not hold it.
    bool value(const char *&s, const char *sigEnd, std::size_t &at, Value *v, int depth) {
        // A bus delivers no more than 64 levels of containers (libdbus checks what arrives);
        // messages built in this process may nest deeper, and are read through the iterators.
        if (s >= sigEnd || depth > 2 * kMaxDepth + 64) {
            return false;
        }
        if (v != nullptr && depth > kMaxDepth) {
            become(*v, Value::Kind::Invalid);
            v = nullptr;
        }
        const char c = *s++;
        if (!align(at, alignmentOf(c))) {
            return false;
        }
        switch (c) {
            case 's':
            case 'o':
            case 'g': {
                const char *chars = nullptr;
                std::size_t length = 0;
                if (!(c == 'g' ? signatureAt(at, chars, length) : textAt(at, chars, length))) {
                    return false;
                }
                if (v != nullptr) {
                    become(*v, Value::Kind::Text);
                    v->text.assign(chars, length);
                }
                return true;
            }
            case 'v':
                return variant(at, v, depth);
            case 'a':
                return arrayValue(s, sigEnd, at, v, depth);
            case '(':
            case '{':
                return structValue(c == '(' ? ')' : '}', s, sigEnd, at, v, depth);
            default:
                return fixed(c, at, v);
        }
    }

private:
    bool fits(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }

    std::uint32_t load32(std::size_t at) const {
        std::uint32_t v = 0;
        std::memcpy(&v, base_ + at, 4);
        return swap_ ? __builtin_bswap32(v) : v;
    }

    bool textAt(std::size_t &at, const char *&chars, std::size_t &length) {
        std::uint32_t n = 0;
        if (!u32(at, n) || !fits(at, std::size_t{n} + 1)) {
            return false;
        }
        // libdbus lets no nul into a text (its checks of every message), so the length is the
        // text's; were one there, it would be read along, within the bytes.
        chars = reinterpret_cast<const char *>(base_ + at);
        length = n;
        at += std::size_t{n} + 1;
        return true;
    }

    bool signatureAt(std::size_t &at, const char *&chars, std::size_t &length) {
        if (!fits(at, 1) || !fits(at + 1, std::size_t{base_[at]} + 1)) {
            return false;
        }
        const std::size_t n = base_[at];
        chars = reinterpret_cast<const char *>(base_ + at + 1);
        length = n;
        at += n + 2;
        return true;
    }

    bool variant(std::size_t &at, Value *v, int depth) {
        const char *inner = nullptr;
        std::size_t length = 0;
        if (!signatureAt(at, inner, length)) {
            return false;
        }
        const char *innerEnd = inner + length;
        // A variant holds exactly one complete type.
        if (typeEnd(inner, innerEnd) != innerEnd) {
            return false;
        }
        return value(inner, innerEnd, at, v, depth + 1);
    }

    bool fixed(char c, std::size_t &at, Value *v) {
        std::size_t size = 0;
        switch (c) {
            case 'y':
                size = 1;
                break;
            case 'n':
            case 'q':
                size = 2;
                break;
            case 'b':
            case 'i':
            case 'u':
            case 'h':
                size = 4;
                break;
            case 'x':
            case 't':
            case 'd':
                size = 8;
                break;
            default:
                return false;
        }
        if (!fits(at, size)) {
            return false;
        }
        std::uint8_t raw[8] = {};
        std::memcpy(raw, base_ + at, size);
        at += size;
        if (v == nullptr) {
            return true;
        }
        if (swap_) {
            for (std::size_t i = 0; i < size / 2; ++i) {
                const std::uint8_t t = raw[i];
                raw[i] = raw[size - 1 - i];
                raw[size - 1 - i] = t;
            }
        }
        const auto basic = [&] {
            // Every member of the union starts at its first byte.
            DBusBasicValue value{};
            std::memcpy(&value, raw, size);
            return value;
        };
        if (!readFixed(c, basic, *v)) {
            become(*v, Value::Kind::Invalid);
        }
        return true;
    }

    bool arrayValue(const char *&s, const char *sigEnd, std::size_t &at, Value *v, int depth) {
        const char *element = s;
        const char *elementEnd = typeEnd(element, sigEnd);
        std::size_t end = 0;
        if (elementEnd == nullptr || !array(at, *element, end)) {
            return false;
        }
        s = elementEnd;
        if (v == nullptr) {
            at = end;  // an array is skipped by its length
            return true;
        }
        if (*element == 'y') {
            if (end - at > kMaxBytes) {
                become(*v, Value::Kind::Invalid);
            } else {
                become(*v, Value::Kind::Bytes);
                v->bytes.assign(base_ + at, base_ + end);
            }
            at = end;
            return true;
        }
        const bool dict = *element == '{';
        std::size_t n = 0;
        bool tooLong = false;
        while (at < end) {
            const char *e = element;
            if (tooLong || n == kMaxItems) {
                tooLong = true;
                at = end;
                break;
            }
            if (dict) {
                auto &[key, item] = slotFor(v->entries, n);
                if (!align(at, 8) || !value(++e, elementEnd - 1, at, &key, depth + 1) ||
                    !value(e, elementEnd - 1, at, &item, depth + 1) || e != elementEnd - 1) {
                    return false;
                }
                if (key.valid() && item.valid()) {
                    ++n;
                }
            } else {
                Value &item = slotFor(v->items, n);
                if (!value(e, elementEnd, at, &item, depth + 1)) {
                    return false;
                }
                if (item.valid()) {
                    ++n;
                }
            }
        }
        if (at != end) {
            return false;
        }
        if (tooLong) {
            become(*v, Value::Kind::Invalid);
        } else if (dict) {
            v->entries.resize(n);
            become(*v, Value::Kind::Dict);
        } else {
            v->items.resize(n);
            become(*v, Value::Kind::Array);
        }
        return true;
    }

    bool structValue(char close, const char *&s, const char *sigEnd, std::size_t &at, Value *v,
                     int depth) {
        // No type is an empty struct: it would take no bytes, and an array of them, skipped
        // past the depth, would never end.
        if (s < sigEnd && *s == close) {
            return false;
        }
        std::size_t n = 0;
        bool tooLong = false;
        while (s < sigEnd && *s != close) {
            Value *member = nullptr;
            if (v != nullptr && !tooLong) {
                if (n == kMaxItems) {
                    tooLong = true;
                } else {
                    member = &slotFor(v->items, n++);
                }
            }
            if (!value(s, sigEnd, at, member, depth + 1)) {
                return false;
            }
        }
        if (s >= sigEnd) {
            return false;
        }
        ++s;
        if (v != nullptr) {
            // Members kept in order, unreadable ones as Invalid.
            v->items.resize(n);
            become(*v, tooLong ? Value::Kind::Invalid : Value::Kind::Array);
        }
        return true;
    }

    const std::uint8_t *base_;
    std::size_t size_;
    bool swap_;
};

bool hostIsLittle() {
    const std::uint16_t one = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

bool readWireChange(const std::uint8_t *bytes, std::size_t size, const char *signature,
                    PropertiesChanged &into) {
    if (bytes == nullptr || !isChangeSignature(signature) || size < 16 ||
        (bytes[0] != 'l' && bytes[0] != 'B')) {
        return false;
    }
    const bool swap = (bytes[0] == 'l') != hostIsLittle();
    // The fixed header: the body's size at 4, the length of the header's fields at 12.
    Reader header(bytes, size, swap);
    std::size_t at = 4;
    std::uint32_t bodySize = 0;
    std::uint32_t fields = 0;
    header.u32(at, bodySize);
    at = 12;
    header.u32(at, fields);
    // The body starts after the header's fields, at a multiple of 8.
    const std::uint64_t start = (16 + std::uint64_t{fields} + 7) & ~std::uint64_t{7};
    if (start > size || bodySize > size - start) {
        return false;
    }
    Reader r(bytes + start, bodySize, swap);
    at = 0;
    std::size_t end = 0;
    if (!r.text(at, into.interface) || !r.array(at, '{', end)) {
        return false;
    }
    std::size_t n = 0;
    std::string skippedName;
    while (at < end) {
        static const char kEntry[] = "v";
        const char *s = kEntry;
        // As through the iterators: the first 1,024 readable entries.
        const bool keep = n < kMaxItems;
        if (keep && n == into.changed.size()) {
            into.changed.emplace_back();
        }
        std::string &name = keep ? into.changed[n].first : skippedName;
        Value *v = keep ? &into.changed[n].second : nullptr;
        if (!r.align(at, 8) || !r.text(at, name) || !r.value(s, kEntry + 1, at, v, 1)) {
            return false;
        }
        if (keep && v->valid()) {
            ++n;
        }
    }
    if (at != end) {
        return false;
    }
    into.changed.resize(n);
    std::size_t namesEnd = 0;
    n = 0;
    if (!r.array(at, 's', namesEnd)) {
        return false;
    }
    while (at < namesEnd && n < kMaxItems) {
        std::string &name =
            n == into.invalidated.size() ? into.invalidated.emplace_back() : into.invalidated[n];
        if (!r.text(at, name)) {
            return false;
        }
        ++n;
    }
    into.invalidated.resize(n);
    return true;
}

}  // namespace zo::bt::bluez
