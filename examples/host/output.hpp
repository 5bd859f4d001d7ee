#pragma once

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>

// What the demo prints: one line per signal, prefixed with the seconds since the start, and the
// summary. Quiet output keeps only the summary. Safe from any thread.
namespace zo::demo {

class Output {
public:
    explicit Output(bool quiet, std::ostream &out);

    // Seconds since the demo started, on the monotonic clock.
    double elapsed() const;

    // "  1.234  ble      value_received        text"
    void signal(const std::string &source, const std::string &name, const std::string &text);
    // An indented line under the previous one, for what a signal led to.
    void detail(const std::string &text);
    // Printed in quiet mode too.
    void summary(const std::string &text);

private:
    void write(const std::string &line);

    const bool quiet_;
    std::ostream &out_;
    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
};

}  // namespace zo::demo
