#pragma once

#include <cstddef>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "ble/key128.hpp"

namespace zo {

// A map from 16-byte keys to values that are added and never removed, for lookups on hot
// paths: one open-addressing slot array (power-of-two capacity, linear probing) holding the key
// and a pointer to the value. Values live in a deque, so a value's address stays valid while
// others are added, also across growth.
template <typename Value, typename Hash = Key128Hash>
class FlatTable128 {
public:
    // The value of `key`, or null.
    Value *find(const Key128 &key) noexcept {
        if (slots_.empty()) {
            return nullptr;
        }
        for (std::size_t at = hash_(key) & mask_;; at = (at + 1) & mask_) {
            const Slot &slot = slots_[at];
            if (slot.value == nullptr) {
                return nullptr;
            }
            if (std::memcmp(slot.key.data(), key.data(), key.size()) == 0) {
                return slot.value;
            }
        }
    }

    // The value of `key`, made from `make()` the first time. If `make` throws, nothing is
    // added.
    template <typename Make>
    Value &findOrInsert(const Key128 &key, Make make) {
        if (Value *found = find(key)) {
            return *found;
        }
        reserveOneMore();
        values_.push_back(make());
        Value *value = &values_.back();
        place(key, value);
        return *value;
    }

    std::size_t size() const noexcept { return values_.size(); }
    // Slots, a power of two (0 before the first insertion).
    std::size_t capacity() const noexcept { return slots_.size(); }

private:
    struct Slot {
        Key128 key{};
        Value *value = nullptr;  // null: empty
    };

    static constexpr std::size_t kFirstCapacity = 16;

    // Grows before the load would pass 70 %, keeping probe runs short.
    void reserveOneMore() {
        if ((values_.size() + 1) * 10 <= slots_.size() * 7) {
            return;
        }
        std::vector<Slot> old(slots_.empty() ? kFirstCapacity : slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot &slot : old) {
            if (slot.value != nullptr) {
                place(slot.key, slot.value);
            }
        }
    }

    // Puts a key known to be absent into the first empty slot of its run.
    void place(const Key128 &key, Value *value) noexcept {
        std::size_t at = hash_(key) & mask_;
        while (slots_[at].value != nullptr) {
            at = (at + 1) & mask_;
        }
        slots_[at].key = key;
        slots_[at].value = value;
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;  // slots_.size() - 1, kept rather than divided out on every lookup
    std::deque<Value> values_;
    Hash hash_;
};

}  // namespace zo
