#pragma once

#include <string>
#include <vector>

// The demo's command line.
namespace zo::demo {

// The IPv6-only service is reported after the browser's 1.5 s address wait, so a shorter run
// could not see everything it checks.
inline constexpr double kMinimumSeconds = 2;
inline constexpr double kMaximumSeconds = 3600;

struct Options {
    double seconds = 5;  // length of the run, before the last signals are awaited
    bool quiet = false;  // print only the summary
    bool help = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // empty when the arguments were understood
};

ParsedOptions parseOptions(const std::vector<std::string> &arguments);
std::string usage(const std::string &program);

}  // namespace zo::demo
