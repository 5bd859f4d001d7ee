#pragma once

#include <cstdint>

// Counts heap allocations made through the global operator new on the calling thread. The
// benchmark binaries replace the global allocation functions to keep this count.
namespace zo::bench {

std::uint64_t allocationsOnThisThread();

// Allocations between start() and stop(), over any number of such spans.
class AllocationTally {
public:
    void start() { mark_ = allocationsOnThisThread(); }
    void stop() { total_ += allocationsOnThisThread() - mark_; }
    std::uint64_t total() const { return total_; }

private:
    std::uint64_t mark_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace zo::bench
