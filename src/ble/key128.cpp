#include "ble/key128.hpp"

#include <cstring>

namespace zo {

std::size_t Key128Hash::operator()(const Key128 &key) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, key.data(), sizeof high);
    std::memcpy(&low, key.data() + sizeof high, sizeof low);
    // Identifiers that differ in any byte spread over the buckets (a 64-bit finalizer mix).
    std::uint64_t h = high ^ (low * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

}  // namespace zo
