#pragma once

#include <chrono>

namespace zo::dispatch {

// How long the end of the process waits for a thread that talks to a system daemon. A daemon
// that hangs holds such a thread inside a call for up to D-Bus's 25 s; a game must still quit
// at once.
inline constexpr std::chrono::milliseconds kExitWait{100};

// Owns the process's one `Loop` (a thread and what it works on) until the process ends. At the
// end, `loop->stopWithin(kExitWait)` either stops the thread, and the loop is deleted, or finds
// it held in a call, and the loop is left as it is: the thread may still return to it before
// the process is gone. The library stays loaded for the life of the process, so such a thread
// never runs unmapped code.
template <class Loop>
class ExitOwner {
public:
    explicit ExitOwner(Loop *loop) : _loop(loop) {}
    ExitOwner(const ExitOwner &) = delete;
    ExitOwner &operator=(const ExitOwner &) = delete;
    ~ExitOwner() {
        if (_loop != nullptr && _loop->stopWithin(kExitWait)) {
            delete _loop;
        }
    }

    Loop *get() const { return _loop; }

private:
    Loop *const _loop;
};

}  // namespace zo::dispatch
