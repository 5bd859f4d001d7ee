#pragma once

#include <type_traits>

#include "godot_cpp/classes/ref_counted.hpp"
#include "godot_cpp/core/memory.hpp"

namespace godot {

// A counted reference to a RefCounted object; the object is freed with its last reference.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(T *p_object) { ref_pointer(p_object); }  // NOLINT(google-explicit-constructor)
    Ref(const Ref &p_other) { ref_pointer(p_other.reference_); }
    template <typename U, typename = std::enable_if_t<std::is_base_of_v<T, U>>>
    Ref(const Ref<U> &p_other) {  // NOLINT(google-explicit-constructor)
        ref_pointer(p_other.ptr());
    }
    Ref &operator=(const Ref &p_other) {
        if (this != &p_other) {
            T *previous = reference_;
            reference_ = nullptr;
            ref_pointer(p_other.reference_);
            release(previous);
        }
        return *this;
    }
    ~Ref() { unref(); }

    void instantiate() {
        unref();
        ref_pointer(memnew(T));
    }
    void unref() {
        T *previous = reference_;
        reference_ = nullptr;
        release(previous);
    }

    T *ptr() const { return reference_; }
    T *operator->() const { return reference_; }
    T &operator*() const { return *reference_; }
    bool is_valid() const { return reference_ != nullptr; }
    bool is_null() const { return reference_ == nullptr; }
    bool operator==(const Ref &p_other) const { return reference_ == p_other.reference_; }
    bool operator!=(const Ref &p_other) const { return reference_ != p_other.reference_; }

private:
    void ref_pointer(T *p_object) {
        if (p_object != nullptr && p_object->init_ref()) {
            reference_ = p_object;
        }
    }
    static void release(T *p_object) {
        if (p_object != nullptr && p_object->unreference()) {
            memdelete(p_object);
        }
    }

    T *reference_ = nullptr;
};

}  // namespace godot
