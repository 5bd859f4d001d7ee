#include <gtest/gtest.h>

#include "checklist.hpp"

namespace zo::demo {
namespace {

TEST(DemoChecklist, CompleteOnlyWhenEveryItemIsMetAndNoneFailed) {
    Checklist checks;
    const auto connected = checks.expect("connected", 2);
    const auto clean = checks.expect("clean", 0);
    checks.count(connected);
    EXPECT_FALSE(checks.complete());
    checks.count(connected, "last one");
    EXPECT_TRUE(checks.complete());
    EXPECT_EQ(checks.lines()[0], "  \u2713 connected (2 of 2): last one");

    // A failure stands even when the count is reached.
    checks.fail(clean, "an engine error");
    checks.count(clean);
    EXPECT_FALSE(checks.met(clean));
    EXPECT_FALSE(checks.complete());
    EXPECT_EQ(checks.lines()[1], "  \u2717 clean \u2014 an engine error");
}

}  // namespace
}  // namespace zo::demo
