#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zo/bluetooth/bluez/dbus_library.hpp"
#include "zo/bluetooth/bluez/message_reader.hpp"
#include "zo/bluetooth/uuid.hpp"

namespace zo::bt::bluez {

// Where the process stands with BlueZ.
enum class BusStatus {
    Connecting,    // the bus or BlueZ's objects are still being asked for
    Unavailable,   // no libdbus, or no system bus
    NoService,     // nobody owns org.bluez
    AccessDenied,  // the bus's policy refuses this process
    ServiceLost,   // org.bluez went away after it was there
    Ready,         // BlueZ's objects are known
};

// One thing the bus told, decoded once on the loop thread and shared by every central.
struct BusEvent {
    enum class Kind { Status, Added, Removed, Changed, DeviceDisconnected, Diagnostic };
    Kind kind = Kind::Status;
    BusStatus status = BusStatus::Connecting;  // Status
    std::vector<ObjectProperties> objects;     // Status Ready: all objects; Added: the one
    std::string path;                          // Removed, Changed, DeviceDisconnected
    std::vector<std::string> names;            // Removed: interfaces; Changed: invalidated
    std::string interface;                     // Changed
    PropertyMap changed;                       // Changed
    std::string reason;                        // DeviceDisconnected
    std::string message;                       // DeviceDisconnected, Diagnostic; Status: why
};

// One event in the hands of the loop and of the centrals it is posted to. The loop refills an
// event that every central has let go of (sole()), so that a stream of events of the same shape
// keeps its storage; copies are counted, the last one frees it.
class SharedEvent {
public:
    SharedEvent() = default;
    static SharedEvent make() { return SharedEvent(new Block); }

    SharedEvent(const SharedEvent &other) : block_(other.block_) {
        if (block_ != nullptr) {
            block_->copies.fetch_add(1, std::memory_order_relaxed);
        }
    }
    SharedEvent(SharedEvent &&other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    SharedEvent &operator=(SharedEvent other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedEvent() {
        // Acquire-release: what each holder read happens before the event's refill or end.
        if (block_ != nullptr && block_->copies.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete block_;
        }
    }

    explicit operator bool() const { return block_ != nullptr; }
    const BusEvent &operator*() const { return block_->event; }
    const BusEvent *operator->() const { return &block_->event; }

    // No other copy exists: every holder is done with the event.
    bool sole() const {
        return block_ != nullptr && block_->copies.load(std::memory_order_acquire) == 1;
    }
    // To fill the event before it is handed on, while no other thread holds a copy.
    BusEvent &edit() { return block_->event; }

private:
    struct Block {
        std::atomic<std::size_t> copies{1};
        BusEvent event;
    };
    explicit SharedEvent(Block *block) : block_(block) {}
    Block *block_ = nullptr;
};

// A method call on one of BlueZ's objects. `arguments` runs on the loop thread.
struct MethodCall {
    std::string path;
    std::string interface;
    std::string member;
    std::function<void(const DBusLibrary &, DBusMessageIter *)> arguments;
};

// Its answer: success, or BlueZ's error; `bytes` when the reply carried an ay first.
struct Reply {
    bool ok = false;
    std::string errorName;
    std::string errorMessage;
    std::optional<std::vector<std::uint8_t>> bytes;
};

// The loop's answer when AcquireNotify succeeded with no socket it can read datagrams from.
inline constexpr const char *kUnusableSocketError = "org.zo.Error.UnusableSocket";

// What a central hears of one characteristic's notification socket (AcquireNotify), each on
// its queue: BlueZ's answer first, then every datagram as one value, then `ended` once when the
// socket hangs up or fails. Nothing after the central releases the stream.
struct NotifyStream {
    std::function<void(const Reply &)> acquired;
    std::function<void(const std::vector<std::uint8_t> &)> value;
    std::function<void()> ended;
};

// What one central wants discovered on one adapter.
struct ScanWish {
    std::string adapter;
    std::optional<std::vector<Uuid>> services;  // none: every device
    bool duplicates = false;
};

}  // namespace zo::bt::bluez
