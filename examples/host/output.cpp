#include "output.hpp"

#include <cstdio>
#include <ostream>

namespace zo::demo {

Output::Output(bool quiet, std::ostream &out)
    : quiet_(quiet), out_(out), start_(std::chrono::steady_clock::now()) {}

double Output::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Output::signal(const std::string &source, const std::string &name, const std::string &text) {
    if (quiet_) {
        return;
    }
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%7.3f  %-8s %-22s", elapsed(), source.c_str(),
                  name.c_str());
    write(prefix + text);
}

void Output::detail(const std::string &text) {
    if (!quiet_) {
        write(std::string(41, ' ') + text);
    }
}

void Output::summary(const std::string &text) {
    write(text);
}

void Output::write(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    out_ << line << '\n' << std::flush;
}

}  // namespace zo::demo
