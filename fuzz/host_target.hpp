#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/entry.hpp"
#include "fuzz_support.hpp"
#include "zo/host/engine.hpp"

namespace zo::fuzz {

// The engine with the library loaded, made once per fuzzing process: loading registers the
// classes, which an engine does only once.
inline host::Engine &engine() {
    static host::Engine *instance = [] {
        auto *e = new host::Engine();
        ZO_FUZZ_CHECK(e->load(&zo_ble_library_init));
        return e;
    }();
    return *instance;
}

// Every engine String among a signal's arguments, nested ones included.
inline void collectStrings(const godot::Variant &value, std::vector<godot::String> &out) {
    switch (value.get_type()) {
        case godot::Variant::STRING:
            out.push_back(value);
            break;
        case godot::Variant::ARRAY: {
            godot::Array array = value;
            for (int64_t i = 0; i < array.size(); ++i) {
                collectStrings(array[i], out);
            }
            break;
        }
        case godot::Variant::DICTIONARY: {
            godot::Dictionary dictionary = value;
            godot::Array keys = dictionary.keys();
            for (int64_t i = 0; i < keys.size(); ++i) {
                collectStrings(keys[i], out);
                collectStrings(dictionary[keys[i]], out);
            }
            break;
        }
        default:
            break;
    }
}

// No signal carries text that was not UTF-8 before the engine got it.
inline void checkTexts(const std::vector<host::Signal> &signals) {
    for (const host::Signal &signal : signals) {
        std::vector<godot::String> texts;
        for (const godot::Variant &arg : signal.args) {
            collectStrings(arg, texts);
        }
        for (const godot::String &text : texts) {
            ZO_FUZZ_CHECK_TEXT(!hasReplacement(text), signal.name + ": " + utf8(text));
        }
    }
}

}  // namespace zo::fuzz
