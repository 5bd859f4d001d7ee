#pragma once

#include <chrono>

namespace zo::dispatch {

// How long the end of the process waits for the threads that talk to system daemons, all of
// them together. A daemon that hangs holds such a thread inside a call for up to D-Bus's 25 s;
// a game must still quit at once.
inline constexpr std::chrono::milliseconds kExitWait{100};

// The end of those waits, fixed by the first loop to stop.
inline std::chrono::steady_clock::time_point exitDeadline() {
    static const std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + kExitWait;
    return deadline;
}

// Owns the process's one `Loop` (a thread and what it works on) until the process ends. At the
// end, `loop->stopBy(exitDeadline())` either stops the thread, and the loop is deleted, or finds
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
        if (_loop != nullptr && _loop->stopBy(exitDeadline())) {
            delete _loop;
        }
    }

    Loop *get() const { return _loop; }

private:
    Loop *const _loop;
};

}  // namespace zo::dispatch
