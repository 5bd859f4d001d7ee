#include <gtest/gtest.h>

#include <unistd.h>
#include <climits>
#include <string>

#include "zo/system/process.hpp"

namespace zo::sys {
namespace {

TEST(LinuxProcess, KnowsItselfAndItsParent) {
    EXPECT_EQ(currentProcessId(), static_cast<int>(getpid()));
    EXPECT_EQ(parentProcessId(currentProcessId()), static_cast<int>(getppid()));
    auto path = executablePath(currentProcessId());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->front(), '/');
    EXPECT_NE(path->find("system_linux_tests"), std::string::npos);
    EXPECT_FALSE(mainBundleHasInfoValue("NSBluetoothAlwaysUsageDescription"));
}

TEST(LinuxProcess, TheAncestorWalkEnds) {
    int pid = currentProcessId();
    int moves = 0;
    while (moves < 64) {
        auto parent = parentProcessId(pid);
        if (!parent || *parent <= 1) {
            break;
        }
        pid = *parent;
        ++moves;
    }
    EXPECT_LT(moves, 64);
}

TEST(LinuxProcess, ProcessesThatDoNotExistHaveNoRecord) {
    for (int pid : {0, -1, INT_MAX}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(parentProcessId(pid).has_value());
        EXPECT_FALSE(executablePath(pid).has_value());
    }
}

}  // namespace
}  // namespace zo::sys
