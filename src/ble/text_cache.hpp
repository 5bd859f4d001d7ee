#pragma once

#include <string>
#include <utility>

#include "ble/flat_table.hpp"
#include "ble/key128.hpp"
#include "core/text.hpp"
#include "godot_cpp/variant/string.hpp"

namespace zo {

// A text in the platform's form (UTF-8) and in the engine's.
struct CachedText {
    std::string text;
    godot::String engine;
};

// The texts of 128-bit platform values (peripheral identifiers, attribute UUIDs), each made
// once: every advertisement and every value update needs them, and making them anew costs
// more than the rest of a dropped advertisement. A value's text never changes, so an entry
// never goes stale. Touched on one queue only.
class TextCache {
public:
    // The entry of `key`, made from `make()` the first time.
    template <typename Make>
    const CachedText &get(const Key128 &key, Make make) {
        return entries_.findOrInsert(key, [&] {
            std::string text = make();
            godot::String engine = engineString(text);
            return CachedText{std::move(text), std::move(engine)};
        });
    }

private:
    FlatTable128<CachedText> entries_;
};

}  // namespace zo
