#pragma once

#include <functional>
#include <memory>

namespace godot {

class Variant;

// Something to call with arguments. The stand-in's callables wrap a host function; the engine
// layer's host builds them (zo::host::callable).
class Callable {
public:
    using Function = std::function<void(const Variant **p_args, int p_count)>;

    Callable() = default;
    explicit Callable(Function p_function)
        : function_(std::make_shared<Function>(std::move(p_function))) {}

    bool is_valid() const { return function_ != nullptr; }
    void call_with(const Variant **p_args, int p_count) const { (*function_)(p_args, p_count); }
    bool operator==(const Callable &p_other) const { return function_ == p_other.function_; }

private:
    std::shared_ptr<Function> function_;
};

}  // namespace godot
