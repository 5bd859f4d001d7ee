#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zo {

// The 16 bytes of a platform identifier or attribute UUID, as a hash-table key.
using Key128 = std::array<std::uint8_t, 16>;
// Mixes every byte into the low bits too, so a power-of-two table can mask the hash.
struct Key128Hash {
    std::size_t operator()(const Key128 &key) const noexcept;
};

}  // namespace zo
