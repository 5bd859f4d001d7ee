#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ble/usage_check.hpp"
#include "zo/system/fake.hpp"

namespace zo {
namespace {

using Info = std::map<std::string, std::string>;

const char *const kKey = "NSBluetoothAlwaysUsageDescription";

class UsageCheck : public ::testing::Test {
protected:
    void SetUp() override { sys::fake::reset(); }
    void TearDown() override { sys::fake::reset(); }

    // A program run from a terminal: game (300) under a shell (200) under the terminal (100).
    static void terminalChain(const char *terminalPath) {
        sys::fake::setCurrentProcessId(300);
        sys::fake::setProcess({300, 200, "/work/game/bin/game"});
        sys::fake::setProcess({200, 100, "/bin/zsh"});
        sys::fake::setProcess({100, 1, terminalPath});
    }
};

TEST_F(UsageCheck, TheTerminalBundleWithoutTheKeyIsReported) {
    terminalChain("/Applications/Term.app/Contents/MacOS/Term");
    sys::fake::setPropertyList("/Applications/Term.app/Contents/Info.plist",
                               Info{{"CFBundleName", "Term"}});
    EXPECT_EQ(bundleLackingUsageDescription(),
              std::optional<std::string>("/Applications/Term.app"));
}

TEST_F(UsageCheck, AnythingUnreadableOrPresentLetsBluetoothStart) {
    struct Case {
        const char *what;
        bool ownBundleHasKey;
        std::optional<std::string> terminalPath;
        bool plistReadable;
        bool plistHasKey;
    };
    const Case cases[] = {
        {"own bundle has it", true, "/Applications/Term.app/Contents/MacOS/Term", true, false},
        {"no executable path", false, std::nullopt, true, false},
        {"not inside an app bundle", false, "/usr/bin/xterm", true, false},
        {"a .app without Contents", false, "/opt/Term.app/Term", true, false},
        {"unreadable property list", false, "/Applications/Term.app/Contents/MacOS/Term", false,
         false},
        {"bundle has it", false, "/Applications/Term.app/Contents/MacOS/Term", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sys::fake::reset();
        sys::fake::setCurrentProcessId(300);
        sys::fake::setProcess({300, 100, "/work/game/bin/game"});
        sys::fake::setProcess({100, 1, c.terminalPath});
        if (c.ownBundleHasKey) {
            sys::fake::setInfoValue(kKey, "Scans for sensors.");
        }
        if (c.plistReadable) {
            Info info{{"CFBundleName", "Term"}};
            if (c.plistHasKey) {
                info[kKey] = "Scans for sensors.";
            }
            sys::fake::setPropertyList("/Applications/Term.app/Contents/Info.plist", info);
        }
        EXPECT_EQ(bundleLackingUsageDescription(), std::nullopt);
    }
}

TEST_F(UsageCheck, TheBundlePathEndsAtTheFirstAppContents) {
    terminalChain("/Apps/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/Inner");
    sys::fake::setPropertyList("/Apps/Outer.app/Contents/Info.plist", Info{});
    EXPECT_EQ(bundleLackingUsageDescription(), std::optional<std::string>("/Apps/Outer.app"));
}

TEST_F(UsageCheck, TheWalkStopsAtAnUnreadableRecord) {
    // 200's record cannot be read: 200 is the process examined.
    sys::fake::setCurrentProcessId(300);
    sys::fake::setProcess({300, 200, "/work/game/bin/game"});
    sys::fake::setProcess({200, 100, "/Applications/Shell.app/Contents/MacOS/Shell", false});
    sys::fake::setPropertyList("/Applications/Shell.app/Contents/Info.plist", Info{});
    EXPECT_EQ(bundleLackingUsageDescription(),
              std::optional<std::string>("/Applications/Shell.app"));
}

TEST_F(UsageCheck, TheWalkStopsAfterSixtyFourMoves) {
    // A chain of 100 ancestors, each in a bundle of its own without the key: the one 64 moves
    // up is examined.
    const int own = 1000;
    sys::fake::setCurrentProcessId(own);
    for (int pid = own; pid < own + 100; ++pid) {
        std::string bundle = "/P" + std::to_string(pid) + ".app";
        sys::fake::setProcess({pid, pid + 1, bundle + "/Contents/MacOS/p"});
        sys::fake::setPropertyList(bundle + "/Contents/Info.plist", Info{});
    }
    EXPECT_EQ(bundleLackingUsageDescription(),
              std::optional<std::string>("/P" + std::to_string(own + 64) + ".app"));
    std::vector<int> reads = sys::fake::recordReads();
    ASSERT_EQ(reads.size(), 64u);
    EXPECT_EQ(reads.front(), own);
    EXPECT_EQ(reads.back(), own + 63);
}

}  // namespace
}  // namespace zo
