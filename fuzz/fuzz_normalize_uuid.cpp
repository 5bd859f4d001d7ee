// UUID text as a script may type it: any bytes. The answer is none or the canonical lower-case
// form; it does not depend on letter case or on blanks around the text; what it accepts is
// exactly the three forms, and what comes out turns into a scan filter and back unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ble/uuid_forms.hpp"
#include "fuzz_support.hpp"
#include "zo/bluetooth/uuid.hpp"

namespace {

// Tab and the Unicode space separators, as UTF-8; line breaks are not blanks.
const char *const kBlanks[] = {"\t",     " ",      "\u00A0", "\u1680", "\u2000", "\u2001",
                               "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007",
                               "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
const std::string kSuffix = "-0000-1000-8000-00805f9b34fb";

bool isHex(char c, bool upperToo) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (upperToo && c >= 'A' && c <= 'F');
}

bool canonical(const std::string &text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isHex(text[i], false)) {
            return false;
        }
    }
    return true;
}

std::string lower(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string upper(std::string text) {
    for (char &c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool cutBlank(std::string &text, bool front) {
    for (const char *blank : kBlanks) {
        const std::string b = blank;
        if (text.size() >= b.size() &&
            text.compare(front ? 0 : text.size() - b.size(), b.size(), b) == 0) {
            text.erase(front ? 0 : text.size() - b.size(), b.size());
            return true;
        }
    }
    return false;
}

// What the three accepted forms make of the text.
std::optional<std::string> expected(std::string text) {
    while (cutBlank(text, true)) {
    }
    while (cutBlank(text, false)) {
    }
    text = lower(text);
    bool hex = !text.empty();
    for (char c : text) {
        hex = hex && isHex(c, false);
    }
    if (text.size() == 4 && hex) {
        return "0000" + text + kSuffix;
    }
    if (text.size() == 8 && hex) {
        return text + kSuffix;
    }
    if (canonical(text)) {
        return text;
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<std::string> result = zo::normalizeUuid(text);
    ZO_FUZZ_CHECK(result == expected(text));
    ZO_FUZZ_CHECK(zo::normalizeUuid(upper(text)) == result);
    const std::size_t pick = size == 0 ? 0 : data[0] % (sizeof kBlanks / sizeof kBlanks[0]);
    const std::string wrapped = kBlanks[pick] + text + kBlanks[(pick + 7) % 18];
    ZO_FUZZ_CHECK(zo::normalizeUuid(wrapped) == result);
    if (!result) {
        return 0;
    }
    ZO_FUZZ_CHECK(canonical(*result));
    ZO_FUZZ_CHECK(zo::normalizeUuid(*result) == result);
    ZO_FUZZ_CHECK(zo::isLowerHex(result->substr(0, 8)));

    // A scan filter and its text: 16 bits exactly when the UUID sits on the Base UUID with
    // its upper 16 bits zero.
    const std::optional<zo::bt::Uuid> filter = zo::filterUuid(*result);
    ZO_FUZZ_CHECK(filter.has_value());
    const bool shortForm =
        result->compare(0, 4, "0000") == 0 && result->compare(8, std::string::npos, kSuffix) == 0;
    ZO_FUZZ_CHECK(filter->width() == (shortForm ? 2 : 16));
    ZO_FUZZ_CHECK(zo::uuidText(*filter) == *result);
    ZO_FUZZ_CHECK(lower(filter->string()) == (shortForm ? result->substr(4, 4) : *result));
    return 0;
}
