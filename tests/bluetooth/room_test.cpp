#include <gtest/gtest.h>

#include "zo/bluetooth/sim/room.hpp"

namespace zo::bt::sim::room {
namespace {

TEST(Room, MeasurementsUseTheStandardLayouts) {
    struct Case {
        const char *name;
        Bytes encoded;
        Bytes expected;
    };
    const Case cases[] = {
        {"heart rate 72", heartRateMeasurement(72), {0x00, 0x48}},
        {"heart rate 300, 16-bit", heartRateMeasurement(300), {0x01, 0x2C, 0x01}},
        {"power 250 W", cyclingPowerMeasurement(250), {0x00, 0x00, 0xFA, 0x00}},
        {"power -5 W", cyclingPowerMeasurement(-5), {0x00, 0x00, 0xFB, 0xFF}},
        {"power clamps", cyclingPowerMeasurement(100000), {0x00, 0x00, 0xFF, 0x7F}},
        {"crank", crankMeasurement(0x0102, 0x0400), {0x02, 0x02, 0x01, 0x00, 0x04}},
        {"bike 30 km/h 90 rpm 200 W",
         indoorBikeData(30, 90, 200),
         {0x44, 0x00, 0xB8, 0x0B, 0xB4, 0x00, 0xC8, 0x00}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.encoded, c.expected);
    }
}

TEST(Room, TheTrainerAdvertisesFitnessMachineOnlyInTheOverflowList) {
    auto id = *Identifier::parse("C0000000-0000-4000-8000-00000000CCC3");
    auto trainer = smartTrainer(id, "Trainer");
    ASSERT_TRUE(trainer.advertisement.overflowServiceUuids);
    EXPECT_EQ(trainer.advertisement.overflowServiceUuids->front(), *Uuid::fromString("1826"));
    EXPECT_EQ(trainer.services.size(), 2u);
    EXPECT_EQ(heartRateStrap(id, "HRM").services.front().characteristics.front().properties,
              kPropertyNotify);
}

}  // namespace
}  // namespace zo::bt::sim::room
