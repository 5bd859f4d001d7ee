#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/text.hpp"
#include "godot_cpp/variant/string.hpp"

namespace zo {

// The 16 bytes of a platform identifier or attribute UUID, as a hash-table key.
using Key128 = std::array<std::uint8_t, 16>;
struct Key128Hash {
    std::size_t operator()(const Key128 &key) const noexcept;
};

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
        auto found = entries_.find(key);
        if (found != entries_.end()) {
            return found->second;
        }
        std::string text = make();
        godot::String engine = engineString(text);
        return entries_.emplace(key, CachedText{std::move(text), std::move(engine)}).first->second;
    }

private:
    std::unordered_map<Key128, CachedText, Key128Hash> entries_;
};

}  // namespace zo
