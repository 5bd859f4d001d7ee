#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zo::testing {

// splitmix64: small, and the same sequence from the same seed on every platform, so a failing
// randomized schedule can be replayed from its seed.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool percent(unsigned p) { return below(100) < p; }
    template <typename T>
    const T &pick(const std::vector<T> &list) {
        return list[below(list.size())];
    }

private:
    std::uint64_t state_;
};

}  // namespace zo::testing
