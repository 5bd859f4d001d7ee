#include <gtest/gtest.h>

#include "gatt_decode.hpp"
#include "zo/room/generator.hpp"

namespace zo::room {
namespace {

// What a script decodes stays within the room's range and moves from one value to the next.
TEST(RoomGenerator, PayloadsDecodeWithinTheirRange) {
    const Generator heart{Generator::Kind::HeartRate, 117, 139, 25};
    const Generator power{Generator::Kind::CyclingPower, 170, 240, 25};
    const Generator bike{Generator::Kind::IndoorBike, 170, 240, 25, 81, 91};
    int changes = 0;
    int previousBpm = -1;
    for (double t = 0; t < 60; t += 0.5) {
        const auto hr = demo::decodeHeartRate(generate(heart, t));
        ASSERT_TRUE(hr);
        EXPECT_GE(hr->bpm, 117);
        EXPECT_LE(hr->bpm, 139);
        changes += hr->bpm != previousBpm;
        previousBpm = hr->bpm;
        const auto watts = demo::decodeCyclingPower(generate(power, t));
        ASSERT_TRUE(watts);
        EXPECT_GE(watts->watts, 170);
        EXPECT_LE(watts->watts, 240);
        const auto data = demo::decodeIndoorBike(generate(bike, t));
        ASSERT_TRUE(data && data->watts && data->cadenceRpm && data->speedKmh);
        EXPECT_GE(*data->cadenceRpm, 81);
        EXPECT_LE(*data->cadenceRpm, 91);
        EXPECT_GT(*data->speedKmh, 20);
    }
    EXPECT_GT(changes, 60);
    // Above 255 bpm the measurement switches to its 16-bit form.
    const auto fast = demo::decodeHeartRate(generate({Generator::Kind::HeartRate, 300, 300}, 1));
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->bpm, 300);
}

TEST(RoomGenerator, BatteryFallsOneStepPerPeriodDownToItsMinimum) {
    const Generator battery{Generator::Kind::Battery, 5, 90, 60};
    EXPECT_EQ(generate(battery, 0), bt::Bytes{90});
    EXPECT_EQ(generate(battery, 59.9), bt::Bytes{90});
    EXPECT_EQ(generate(battery, 60), bt::Bytes{89});
    EXPECT_EQ(generate(battery, 1e6), bt::Bytes{5});
    EXPECT_EQ(generate({Generator::Kind::Battery, 200, 300, 1}, 0), bt::Bytes{100});
}

}  // namespace
}  // namespace zo::room
