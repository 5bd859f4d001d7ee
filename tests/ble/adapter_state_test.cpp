#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ble/adapter_state.hpp"

namespace zo {
namespace {

TEST(AdapterState, PublicFormsOfEveryState) {
    struct Case {
        std::int64_t state;
        std::int32_t getState;
        const char *name;
        std::optional<std::int32_t> reported;
        const char *reason;
    };
    const Case cases[] = {
        {-1, -1, "not_started", std::nullopt, "adapter off"},
        {0, -1, "unknown", std::nullopt, "adapter off"},
        {1, -1, "resetting", std::nullopt, "adapter reset"},
        {2, 0, "unsupported", 0, "unsupported"},
        {3, 1, "unauthorized", 1, "unauthorized"},
        {4, 0, "powered_off", 0, "adapter off"},
        {5, 2, "powered_on", 2, "adapter off"},
        {100, 1, "missing_usage_description", 1, "unauthorized"},
        {6, -1, "not_started", std::nullopt, "adapter off"},
        {99, -1, "not_started", std::nullopt, "adapter off"},
        {-2, -1, "not_started", std::nullopt, "adapter off"},
        {INT64_C(0x100000005), -1, "not_started", std::nullopt, "adapter off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(publicState(c.state), c.getState);
        EXPECT_STREQ(stateName(c.state), c.name);
        EXPECT_EQ(reportedState(c.state), c.reported);
        EXPECT_STREQ(adapterReason(c.state), c.reason);
    }
}

TEST(AdapterState, AuthorizationNames) {
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "not_determined"}, {1, "restricted"},     {2, "denied"},
        {3, "allowed"},        {4, "not_determined"}, {-1, "not_determined"},
    };
    for (const auto &[value, name] : cases) {
        SCOPED_TRACE(value);
        EXPECT_STREQ(authorizationName(value), name);
    }
}

}  // namespace
}  // namespace zo
