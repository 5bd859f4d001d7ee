#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zo {

// The 16 bytes of a platform identifier or attribute UUID, as a hash-table key.
using Key128 = std::array<std::uint8_t, 16>;

// Mixes every byte into the low bits too, so a power-of-two table can mask the hash. Inline:
// it runs on every lookup of a hot path.
struct Key128Hash {
    std::size_t operator()(const Key128 &key) const noexcept {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::memcpy(&high, key.data(), sizeof high);
        std::memcpy(&low, key.data() + sizeof high, sizeof low);
        // A 64-bit finalizer mix.
        std::uint64_t h = high ^ (low * 0x9E3779B97F4A7C15ull);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }
};

}  // namespace zo
