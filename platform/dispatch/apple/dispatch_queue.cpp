// libdispatch backend (macOS).
#include <dispatch/dispatch.h>

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "zo/dispatch/native_queue.hpp"
#include "zo/dispatch/queue.hpp"

namespace zo::dispatch {
namespace {

void runTask(void *context) {
    std::unique_ptr<Task> task(static_cast<Task *>(context));
    (*task)();
}

class DispatchQueue final : public Queue {
public:
    explicit DispatchQueue(dispatch_queue_t queue, bool owned) : queue_(queue), owned_(owned) {}
    ~DispatchQueue() override {
        if (owned_) {
            dispatch_release(queue_);
        }
    }
    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    void async(Task task) override { dispatch_async_f(queue_, new Task(std::move(task)), runTask); }
    void sync(Task task) override { dispatch_sync_f(queue_, new Task(std::move(task)), runTask); }
    dispatch_queue_t native() const { return queue_; }

    void after(double seconds, Task task) override {
        auto delta = static_cast<std::int64_t>((seconds > 0 ? seconds : 0) * 1e9);
        dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, delta), queue_, new Task(std::move(task)),
                         runTask);
    }

private:
    dispatch_queue_t queue_;
    bool owned_;
};

}  // namespace

std::shared_ptr<Queue> makeSerialQueue(const char *label) {
    return std::make_shared<DispatchQueue>(dispatch_queue_create(label, DISPATCH_QUEUE_SERIAL),
                                           true);
}

std::shared_ptr<Queue> mainQueue() {
    static std::shared_ptr<Queue> main =
        std::make_shared<DispatchQueue>(dispatch_get_main_queue(), false);
    return main;
}

dispatch_queue_t nativeQueue(const Queue &queue) {
    const auto *own = dynamic_cast<const DispatchQueue *>(&queue);
    return own != nullptr ? own->native() : nullptr;
}

dispatch_queue_t requireNativeQueue(const Queue *queue, const char *user) {
    dispatch_queue_t native = queue != nullptr ? nativeQueue(*queue) : nullptr;
    if (native == nullptr) {
        std::fprintf(stderr, "zo_ble: %s needs a libdispatch queue of this backend\n", user);
        std::abort();
    }
    return native;
}

double uptime() {
    return static_cast<double>(clock_gettime_nsec_np(CLOCK_UPTIME_RAW)) / 1e9;
}

// libdispatch's threads are the system's, and macOS never unmaps a library that holds
// Objective-C code, so nothing of ours is left running on unmapped code.
void shutdown() {}

}  // namespace zo::dispatch
