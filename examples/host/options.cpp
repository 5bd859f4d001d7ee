#include "options.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zo::demo {
namespace {

// A plain decimal number of seconds within the limits; anything else is refused with a reason.
std::string parseSeconds(const std::string &text, double &seconds) {
    const bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
    char *end = nullptr;
    const double value = plain ? std::strtod(text.c_str(), &end) : 0;
    if (!plain || end != text.c_str() + text.size() || !std::isfinite(value)) {
        return "--seconds needs a number of seconds, not '" + text + "'";
    }
    if (value < kMinimumSeconds || value > kMaximumSeconds) {
        char message[96];
        std::snprintf(message, sizeof message, "--seconds must be between %g and %g",
                      kMinimumSeconds, kMaximumSeconds);
        return message;
    }
    seconds = value;
    return "";
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string> &arguments) {
    ParsedOptions parsed;
    const std::string secondsPrefix = "--seconds=";
    for (std::size_t i = 0; i < arguments.size() && parsed.error.empty(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--quiet" || argument == "-q") {
            parsed.options.quiet = true;
        } else if (argument == "--help" || argument == "-h") {
            parsed.options.help = true;
        } else if (argument == "--seconds") {
            if (i + 1 == arguments.size()) {
                parsed.error = "--seconds needs a number of seconds";
            } else {
                parsed.error = parseSeconds(arguments[++i], parsed.options.seconds);
            }
        } else if (argument.compare(0, secondsPrefix.size(), secondsPrefix) == 0) {
            parsed.error =
                parseSeconds(argument.substr(secondsPrefix.size()), parsed.options.seconds);
        } else {
            parsed.error = "unknown argument '" + argument + "'";
        }
    }
    return parsed;
}

std::string usage(const std::string &program) {
    return "usage: " + program +
           " [--seconds N] [--quiet]\n"
           "  A game script on the simulated radio, LAN and desktop, through the engine host.\n"
           "  --seconds N  length of the run (default 5, at least 2)\n"
           "  --quiet      print only the summary\n"
           "Exit status 0 when every expected signal arrived.\n";
}

}  // namespace zo::demo
