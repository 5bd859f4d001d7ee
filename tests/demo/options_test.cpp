#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.hpp"

namespace zo::demo {
namespace {

TEST(DemoOptions, AcceptedForms) {
    struct Case {
        std::vector<std::string> arguments;
        double seconds;
        bool quiet;
    };
    const Case cases[] = {
        {{}, 5, false},
        {{"--quiet"}, 5, true},
        {{"-q", "--seconds", "2"}, 2, true},
        {{"--seconds=7.5"}, 7.5, false},
        {{"--seconds", "3", "--seconds", "4"}, 4, false},  // the last one counts
    };
    for (const Case &c : cases) {
        ParsedOptions parsed = parseOptions(c.arguments);
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.options.seconds, c.seconds);
        EXPECT_EQ(parsed.options.quiet, c.quiet);
    }
}

TEST(DemoOptions, RefusedForms) {
    const std::vector<std::vector<std::string>> cases = {
        {"--seconds"},
        {"--seconds", "abc"},
        {"--seconds", "1.5"},
        {"--seconds", "-3"},
        {"--seconds", "nan"},
        {"--seconds", "1e9"},
        {"--seconds", "3x"},
        {"--seconds="},
        {"--seconds", "99999"},
        {"--loud"},
        {"5"},
    };
    for (const auto &arguments : cases) {
        EXPECT_NE(parseOptions(arguments).error, "") << arguments.back();
    }
}

}  // namespace
}  // namespace zo::demo
